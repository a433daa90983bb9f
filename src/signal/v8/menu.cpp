// V.8's menus (V.8 clause 6) and V.92's quick-connect octet.
#include "signal/v8/menu.h"

namespace {

// An octet either opens a category, which its low bits name, or extends the one before.
constexpr uint32_t TAG_BITS = 0x1F;
constexpr uint32_t CALL_FUNCTION_TAG = 0x01;
constexpr uint32_t MODULATION_TAG = 0x05;
constexpr uint32_t PCM_TAG = 0x07;
constexpr uint32_t ACCESS_TAG = 0x0D;
constexpr uint32_t EXTENSION = 0x10;

constexpr uint32_t OFFERS_PCM = 0x20;
constexpr uint32_t OFFERS_V34 = 0x40;
constexpr uint32_t PCM_ANALOGUE = 0x20;
constexpr uint32_t PCM_DIGITAL = 0x40;
constexpr uint32_t CALLER_IS_CELLULAR = 0x20;
constexpr uint32_t ON_DIGITAL_NETWORK = 0x80;

constexpr uint8_t DEFAULT_QTS_LEVEL = 0x20;
constexpr uint8_t QC_DIGITAL_FIRST = 0x80;
constexpr uint8_t QC_DIGITAL_SECOND = 0x40;

struct ExtensionBit {
    ModulationMask modulation;
    int octet; ///< 1 or 2
    uint32_t bit;
};

/// The most wanted first.
constexpr ExtensionBit EXTENSION_BITS[] = {
    {Modulation::V32, 1, 0x01}, {Modulation::V22, 1, 0x02}, {Modulation::V23, 2, 0x04},    {Modulation::V21, 2, 0x80},
    {Modulation::V17, 1, 0x04}, {Modulation::V29, 1, 0x40}, {Modulation::V27TER, 1, 0x80},
};
constexpr int MAX_EXTENSIONS = 2;

constexpr ModulationMask DATA_MODES =
    Modulation::V34 | Modulation::V32 | Modulation::V22 | Modulation::V23 | Modulation::V21;
constexpr ModulationMask FAX_MODES = Modulation::V17 | Modulation::V29 | Modulation::V27TER;

bool IsFax(V8CallFunction function)
{
    return function == V8CallFunction::FAX_SEND || function == V8CallFunction::FAX_RECEIVE;
}

/// A category's octets, the first and its extensions; empty if the menu lacks it.
ConstBytes Category(const V8Menu& menu, uint32_t tag)
{
    const ConstBytes octets = menu.Octets();
    const auto first = std::ranges::find_if(octets, [=](uint8_t octet) { return (octet & TAG_BITS) == tag; });
    if (first == octets.end())
        return {};
    return {first, std::find_if(first + 1, octets.end(), [](uint8_t octet) { return !(octet & EXTENSION); })};
}

uint8_t CategoryOctet(const V8Menu& menu, uint32_t tag)
{
    const ConstBytes category = Category(menu, tag);
    return category.empty() ? 0 : category[0];
}

/// What the modulation category can say of an offer. PCM implies V.34.
ModulationMask OwnModes(const V8Offer& offer)
{
    const ModulationMask modes = offer.mask | (offer.mask & Modulation::V90 ? Modulation::V34 : 0);
    return modes & (IsFax(offer.callFunction) ? FAX_MODES : DATA_MODES);
}

ModulationMask ModesIn(const V8Menu& menu)
{
    const ConstBytes category = Category(menu, MODULATION_TAG);
    ModulationMask modes = CategoryOctet(menu, MODULATION_TAG) & OFFERS_V34 ? Modulation::V34 : 0;
    for (const ExtensionBit& row : EXTENSION_BITS)
        if (row.octet < Count(category) && (category[row.octet] & row.bit))
            modes |= row.modulation;
    return modes;
}

ModulationMask Best(ModulationMask modes)
{
    if (modes & Modulation::V34)
        return Modulation::V34;
    for (const ExtensionBit& row : EXTENSION_BITS)
        if (modes & row.modulation)
            return row.modulation;
    return Modulation::NONE;
}

/// Adds the modulation category with at least so many extensions, and answers its first octet.
uint8_t& AddModes(V8Menu& menu, ModulationMask modes, int extensions)
{
    std::array<uint32_t, 1 + MAX_EXTENSIONS> bits{};
    for (const ExtensionBit& row : EXTENSION_BITS) {
        if (modes & row.modulation) {
            bits[row.octet] |= row.bit;
            extensions = std::max(extensions, row.octet);
        }
    }
    uint8_t& first = menu.Add(MODULATION_TAG | (modes & Modulation::V34 ? OFFERS_V34 : 0));
    for (int i = 1; i <= std::min(extensions, MAX_EXTENSIONS); ++i)
        menu.Add(EXTENSION | bits[i]);
    return first;
}

uint32_t PcmAbilities(const PumpStartParameters& parameters)
{
    return (parameters.callFunction & CallFunction::PCM_ANALOGUE_CAPABLE ? PCM_ANALOGUE : 0) |
           (parameters.callFunction & CallFunction::PCM_DIGITAL_CAPABLE ? PCM_DIGITAL : 0);
}

void AddPcm(V8Menu& menu, const PumpStartParameters& parameters)
{
    menu.Add(PCM_TAG | PcmAbilities(parameters));
    menu.Add(ACCESS_TAG | (parameters.callFunction & CallFunction::DIGITAL_ACCESS ? ON_DIGITAL_NETWORK : 0));
}

/// Whether one modem can be the digital side and the other the analogue side. Where either could be either, the
/// answering modem is the digital one (V.90 9.1.1).
bool V8DecidePcm(PumpStartParameters& parameters, const V8Menu& theirs, Role role)
{
    const uint32_t own = PcmAbilities(parameters);
    const uint32_t other = CategoryOctet(theirs, PCM_TAG);
    const bool canBeDigital =
        (parameters.callFunction & CallFunction::DIGITAL_ACCESS) && (own & PCM_DIGITAL) && (other & PCM_ANALOGUE);
    const bool canBeAnalogue =
        (CategoryOctet(theirs, ACCESS_TAG) & ON_DIGITAL_NETWORK) && (other & PCM_DIGITAL) && (own & PCM_ANALOGUE);

    if (canBeDigital && (!canBeAnalogue || role == Role::ANSWERING))
        parameters.callFunction |= CallFunction::PCM_DIGITAL_SIDE;
    else if (canBeAnalogue)
        parameters.callFunction &= ~CallFunction::PCM_DIGITAL_SIDE;
    return canBeDigital || canBeAnalogue;
}

V8Menu MenuFor(V8CallFunction function)
{
    V8Menu menu{};
    menu.Add(CALL_FUNCTION_TAG | Raw(function));
    return menu;
}

uint8_t QuickConnectOctet(const PumpStartParameters& parameters, bool digital)
{
    const auto when = [&](uint32_t option, uint8_t bits) { return parameters.startOptions & option ? bits : 0; };
    const int form = digital ? QuickConnect::DIGITAL | when(StartOption::QC_DIGITAL_FIRST, QC_DIGITAL_FIRST) |
                                   when(StartOption::QC_DIGITAL_SECOND, QC_DIGITAL_SECOND)
                             : DEFAULT_QTS_LEVEL | when(StartOption::CLEARDOWN, QuickConnect::LEVEL_BITS);
    return static_cast<uint8_t>(form | when(StartOption::QC_LAPM, QuickConnect::LAPM));
}

} // namespace

V8Menu V8BuildCi(const V8Offer& offer)
{
    return MenuFor(offer.callFunction);
}

V8Menu V8BuildCm(const V8Offer& offer)
{
    V8Menu cm = MenuFor(offer.callFunction);
    if (IsFax(offer.callFunction)) {
        AddModes(cm, OwnModes(offer), 1);
    } else if (offer.parameters->startOptions & StartOption::CLEARDOWN) {
        AddModes(cm, Modulation::NONE, 0);
    } else {
        uint8_t& modes = AddModes(cm, OwnModes(offer), 0);
        if (offer.mask & Modulation::V90) {
            AddPcm(cm, *offer.parameters);
            modes |= PcmAbilities(*offer.parameters) ? OFFERS_PCM : 0;
        }
    }
    return cm;
}

V8Menu V8BuildJm(const V8Offer& offer, const V8Menu& cm, ModulationMask& chosen)
{
    const bool fax = IsFax(offer.callFunction);
    const ModulationMask common = OwnModes(offer) & ModesIn(cm);
    V8Menu jm = MenuFor(fax ? V8CallFunctionOf(cm) : offer.callFunction);
    uint8_t& modes = AddModes(jm, common, Count(Category(cm, MODULATION_TAG)) - 1);
    chosen = Best(common);

    if (chosen == Modulation::V34 && (offer.mask & Modulation::V90) && CategoryOctet(cm, PCM_TAG)) {
        AddPcm(jm, *offer.parameters);
        if (V8DecidePcm(*offer.parameters, cm, Role::ANSWERING)) {
            chosen = Modulation::V90;
            modes |= OFFERS_PCM;
        }
    } else if (const uint32_t access = CategoryOctet(cm, ACCESS_TAG); access && !fax) {
        jm.Add(ACCESS_TAG | (access & CALLER_IS_CELLULAR));
    }
    return jm;
}

ModulationMask V8ResultFromJm(const V8Offer& offer, const V8Menu& jm)
{
    if (IsFax(offer.callFunction))
        return Best(ModesIn(jm) & FAX_MODES);
    if ((offer.mask & Modulation::V90) && V8DecidePcm(*offer.parameters, jm, Role::CALLING))
        return Modulation::V90;
    return Best(ModesIn(jm) & DATA_MODES & (offer.mask | ~Modulation::V34));
}

V8CallFunction V8CallFunctionOf(uint8_t octet)
{
    return static_cast<V8CallFunction>(octet & ~TAG_BITS);
}

V8CallFunction V8CallFunctionOf(const V8Menu& menu)
{
    return V8CallFunctionOf(CategoryOctet(menu, CALL_FUNCTION_TAG));
}

uint8_t V8BuildQc(const PumpStartParameters& parameters)
{
    return QuickConnectOctet(parameters, parameters.callFunction & CallFunction::PCM_DIGITAL_SIDE);
}

uint8_t V8BuildQca(const PumpStartParameters& parameters, uint8_t receivedQc)
{
    // Only an analogue modem can answer a digital one.
    const bool digital =
        (parameters.callFunction & CallFunction::PCM_DIGITAL_SIDE) && !(receivedQc & QuickConnect::DIGITAL);
    return QuickConnectOctet(parameters, digital) | QuickConnect::ANSWER;
}

bool V8IsCleardownQc(uint8_t octet)
{
    return (octet & ~QuickConnect::LAPM & ~EXTENSION) == QuickConnect::LEVEL_BITS;
}
