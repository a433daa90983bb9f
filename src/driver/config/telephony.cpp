// The telephony service's locations and country ids.
#include "driver/config/telephony.h"

#include "kernel/registry.h"
#include "kernel/text_writer.h"

#include <algorithm>

namespace {

constexpr char LOCATIONS_KEY[] = "Software\\MicroSoft\\Windows\\CurrentVersion\\Telephony\\Locations";

struct TelephonyCountry {
    uint16_t id;
    uint8_t t35Code;
};

/// Most ids are the country's calling code.
constexpr TelephonyCountry TELEPHONY_COUNTRIES[] = {
    {1, 181},   {7, 184},   {20, 54},   {27, 159},  {30, 70},   {31, 123},  {32, 15},   {33, 61},   {34, 160},
    {35, 44},   {36, 81},   {39, 89},   {40, 142},  {41, 166},  {43, 10},   {44, 180},  {45, 49},   {46, 165},
    {47, 130},  {48, 138},  {49, 4},    {51, 136},  {52, 115},  {54, 7},    {55, 22},   {56, 37},   {57, 39},
    {58, 187},  {60, 108},  {61, 9},    {62, 84},   {63, 137},  {64, 126},  {65, 156},  {66, 169},  {81, 0},
    {82, 97},   {84, 188},  {86, 38},   {90, 174},  {91, 83},   {92, 132},  {93, 92},   {94, 161},  {95, 28},
    {98, 85},   {101, 5},   {102, 6},   {103, 11},  {104, 14},  {105, 18},  {106, 25},  {107, 32},  {108, 34},
    {109, 52},  {110, 51},  {111, 71},  {112, 91},  {113, 118}, {115, 144}, {116, 151}, {117, 172}, {118, 175},
    {121, 140}, {122, 147}, {123, 234}, {212, 119}, {213, 2},   {216, 173}, {218, 103}, {220, 65},  {221, 153},
    {222, 113}, {223, 111}, {224, 75},  {226, 182}, {227, 128}, {228, 170}, {229, 17},  {230, 114}, {231, 102},
    {232, 155}, {233, 68},  {234, 129}, {235, 36},  {236, 35},  {237, 31},  {238, 33},  {239, 150}, {240, 56},
    {241, 64},  {242, 41},  {243, 194}, {244, 67},  {245, 76},  {247, 8},   {248, 154}, {249, 162}, {250, 143},
    {251, 57},  {252, 158}, {253, 50},  {254, 95},  {255, 90},  {256, 177}, {257, 29},  {258, 120}, {260, 195},
    {261, 107}, {263, 196}, {264, 235}, {265, 109}, {266, 101}, {267, 21},  {268, 164}, {297, 243}, {350, 69},
    {351, 139}, {352, 105}, {353, 87},  {354, 82},  {355, 1},   {356, 112}, {357, 45},  {358, 60},  {359, 27},
    {370, 249}, {371, 248}, {372, 250}, {373, 253}, {374, 255}, {375, 30},  {377, 116}, {378, 148}, {379, 186},
    {380, 178}, {381, 193}, {385, 245}, {386, 198}, {387, 242}, {420, 46},  {421, 197}, {423, 104}, {500, 58},
    {501, 16},  {502, 73},  {503, 55},  {504, 79},  {505, 127}, {506, 43},  {507, 133}, {509, 78},  {590, 252},
    {591, 20},  {592, 77},  {593, 53},  {594, 244}, {595, 135}, {596, 253}, {597, 163}, {598, 183}, {599, 124},
    {670, 246}, {671, 72},  {673, 26},  {674, 121}, {675, 134}, {676, 171}, {677, 157}, {678, 185}, {679, 59},
    {681, 189}, {682, 42},  {684, 3},   {685, 190}, {686, 96},  {687, 125}, {688, 176}, {689, 62},  {705, 237},
    {850, 48},  {852, 80},  {853, 106}, {856, 99},  {880, 13},  {885, 47},  {886, 254}, {960, 110}, {961, 100},
    {962, 94},  {963, 167}, {964, 86},  {965, 98},  {966, 152}, {967, 191}, {968, 131}, {971, 179}, {972, 88},
    {973, 12},  {974, 141}, {975, 19},  {976, 117}, {977, 122}, {992, 239}, {993, 240}, {994, 247}, {995, 236},
    {996, 238}, {998, 241}, {2691, 40},
};

} // namespace

CfgReading<uint32_t> CfgLocationCountry()
{
    constexpr uint32_t MOST_LOCATIONS = 1000;
    constexpr CfgReading<uint32_t> UNANSWERED{false, 0};
    const auto current = CfgQueryNumber(LOCATIONS_KEY, "CurrentID");
    const auto entries = CfgQueryNumber(LOCATIONS_KEY, "NumEntries");
    if (!current.answered || !entries.answered)
        return UNANSWERED;
    const uint32_t wanted = current.value.value_or(0);
    const uint32_t first = entries.value ? 0 : wanted;
    const uint32_t beyondFirst = entries.value ? std::min(std::max(*entries.value, wanted), MOST_LOCATIONS) : 1;

    for (uint32_t step = 0; step <= beyondFirst; ++step) {
        const ShortText<sizeof LOCATIONS_KEY + 20> key("%s\\Location%u", LOCATIONS_KEY, first + step);
        const auto country = CfgQueryNumber(key.Text(), "Country");
        if (!country.answered)
            return UNANSWERED;
        if (!country.value)
            continue;
        const auto id = CfgQueryNumber(key.Text(), "ID");
        if (!id.answered)
            return UNANSWERED;
        if (id.value.value_or(first + step) == wanted)
            return {true, *country.value};
    }
    return {true, 0};
}

int32_t CfgTapiCountryToT35(uint32_t id)
{
    const auto country = std::ranges::find(TELEPHONY_COUNTRIES, id, &TelephonyCountry::id);
    return country != std::end(TELEPHONY_COUNTRIES) ? country->t35Code : NO_T35_CODE;
}
