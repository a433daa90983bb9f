// The set, read, test and refused forms of the commands, each line on a fresh modem.
#include "sim/host/core_host.h"

#include <gmock/gmock.h>

using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

struct Dialogue {
    std::string line;
    /// The response lines before OK, joined by |.
    std::string responses;
};

/// What follows the echo, with each run of line ends as one |.
std::string Answer(sim::CoreHost& host, const std::string& line)
{
    std::string joined;
    for (const char c : host.Command("AT" + line).substr(line.size() + 3)) {
        if (c != '\r' && c != '\n')
            joined += c;
        else if (!joined.empty() && joined.back() != '|')
            joined += '|';
    }
    return joined.substr(0, joined.size() - 1);
}

void ExpectDialogues(std::initializer_list<Dialogue> dialogues)
{
    for (const auto& [line, responses] : dialogues) {
        sim::CoreHost host;
        EXPECT_EQ(Answer(host, line), responses.empty() ? "OK" : responses + "|OK") << "AT" << line;
    }
}

const std::string UNLOCK = "%^QUARN-SERVICE";

TEST(Commands, BasicCommandsSetTheirFields)
{
    ExpectDialogues({
        {"B0S27?B17S27?B2S27?B4S27?B15S27?", "009|105|105|073|009"},
        {"C1F1&B1&J0\\R0Y0I1", ""},
        {"L3M2X7S22?", "123"},
        {"PS14?TS14?", "170|138"},
        {"N0W2S31?S95?W1S95?W0S95?\\V2S95?", "008|129|128|000|128"},
        {"&C0&D3&S1S21?", "088"},
        {"&G2S23?&L1\\J1S27?", "168|205"},
        {"&K4S39?\\G1S39?\\G0S39?\\Q3S39?\\G0S39?\\G1S39?\\Q0S39?", "004|000|004|003|006|003|000"},
        {"&Q8S28?S48?&M9S28?S48?&Q0S28?&Q6S28?&Q5S28?", "066|128|098|007|002|194|162"},
        {"\\N2S36?S48?\\N4S36?S48?\\N3S36?\\N0S28?", "004|128|000|007|007|194"},
        {"&P0S22?&P2S28?S14?S22?", "198|178|202|070"},
        {"%C0S41?%C1S41?%E1\\A0S41?", "104|107|007"},
        {"\\K1S40?\\T9S30?-C1S53?", "008|009|063"},
        {"-LDE=5-LDE?-LDE=?", "5|0-3"},
        {"&T4S27?&T5S27?", "075|073"},
        {"S0=9&FS0?S7=9S0=9&F9S7?S0?", "000|050|009"},
        {"#CID=1+VCID?;+VCID=?", "1|+VCID:(0-2)"},
        {"%L%Q%D1%D0", "000|000"},
    });
}

TEST(Commands, RegistersAreClampedAndBitsAddressed)
{
    ExpectDialogues({
        {"S7=300?S6=1?S0=0X10?", "255|003|016"},
        {"S0=4294967296?", "255"},
        {"S7.3=1S7?S7.1?", "058|001"},
        {"S96=2?=0?", "005|000"},
        {"%R6%R14%R501", "3,3,255|138|350"},
        {"S133?", "19"},
        {UNLOCK + "S36=200?S501?", "200|0000000350(0x0000015E)"},
        {UNLOCK + "S60=1S505?S505=0X1F0S60?S505.31=1?", "0000000257(0x00000101)|240|001"},
        {UNLOCK + "I255", "Quarn host signal processing modem by Norva"},
    });
}

TEST(Commands, GeneralExtendedCommands)
{
    ExpectDialogues({
        {"+GMM?;+GSN;+GOI;+GCAP", "H.324 video-ready rev. 1.0|Not Available|Not Available|+GCAP:+FCLASS,+MS,+ES,+DS"},
        {"+IPR?;+IPR=2400;+IPR?;+IPR=0;+IPR?", "+IPR:115200|+IPR:2400|+IPR:0"},
        {"+IPR=?", "+IPR:(0,300,1200,2400,4800,9600,19200,38400,57600,115200,230400,460800,921600)"},
        {"+ICF?;+ICF=3;+ICF?;+ICF=?", "+ICF:0,3|+ICF:3,3|+ICF:(0,1,3-5),(0-3)"},
        {"+IFC?;+IFC=1,1;+IFC?;+IFC=128;S39?+IFC=?", "+IFC:2,2|+IFC:1,1|006|+IFC:(0-2),(0-2)"},
        {"+ILRR=1;+ILSD=1;+IDSR=1;+ILRR?;+ILSD?;+IDSR=?;S21?", "+ILRR:1|+ILSD:1|+IDSR:(0,1)|240"},
        {"+ASTO=?;+CWT=1;+CWT?", "+ASTO:(0-3),(119)|1"},
        {"+FCLASS=?;+FCLASS=1;+FCLASS?;+FCLASS=8;+FCLASS?", "0,1,8|1|8"},
        {"+GCI?;+GCI=B5;+GCI=09;+GCI?;I9S133?", "+GCI:B5|+GCI:09|Australia|1"},
        {"+GCI=48;S133?%T19,0,10 I9%TE=1S133=E I9", "FFFFFFFF|Japan|United Kingdom"},
        {"+TLOG=1, NAME", ""},
    });
}

TEST(Commands, ModulationCommands)
{
    ExpectDialogues({
        {"+MS?", "+MS:V92,1,300,57333"},
        {"+MS=?", "+MS:(B103,V21,V23C,B212,V22,V22B,V32,V32B,V32T,V34,V90,V92),(0,1),(0,300-57333),(0,300-57333)"},
        {"+MS=V34,1,2400,28800;+MS?;S51?", "+MS:V34,1,2400,28800|031"},
        {"+MS=V32B,0;+MS?;+MS=V32,0;+MS?", "+MS:V32B,0,4800,14400|+MS:V32,0,4800,9600"},
        {"+MS=,0;+MS?;+MS=V90,1,40000,48000;+MS?;S51?", "+MS:V92,0,28000,57333|+MS:V90,1,300,48000|080"},
        {"+MS=B212,0;+MS?;+MS=V23C,0;+MS?;+MS=B103;+MS?",
         "+MS:B212,0,1200,1200|+MS:V23C,0,1200,1200|+MS:B103,1,300,300"},
        {"+MS=V22B;+MA=?;+MA=V21;+MA?", "+MA:(V22,B212,V23C,V21,B103)|+MA:V22,V21"},
        {"+MSC?;+MSC=0;+MSC?;+MR=1;+MR?", "+MSC:1|+MSC:0|+MR:1"},
        {"-V90?-V90=2-V90?-V90=0-V90?-V90=?", "1 (Auto Rate)|2 (28000)|0 (Disabled)|[0-23]"},
    });
}

TEST(Commands, ErrorControlAndCompressionCommands)
{
    ExpectDialogues({
        {"+ES?;+ES=?", "+ES:3,0,2|+ES:(0,1,2,3,4,5-6),(0,1,2,3,4),(0-3,4,5,6,7-8)"},
        {"+ES=6;+ES?;+ES=1;+ES?;+ES=4,4;+ES?;+ES=2,,5;+ES?", "+ES:6,0,8|+ES:1,0,1|+ES:4,4,6|+ES:2,3,5"},
        {"+ES=3 S48?", "007"},
        {"+EB?;+EB=3,1,9;+EB?;+EB=?", "+EB:1,0,30|+EB:3,1,9|+EB:(0-3),(0,1),(0-255)"},
        {"+ESR?;+ESR=0;+ESR?;+EFCS=0;+EFCS?;+ER=1;+ER?", "+ESR:1|+ESR:0|+EFCS:0|+ER:1"},
        {"+ETBM?;+ETBM=0;+ETBM?;+ETBM=1;+ETBM?", "+ETBM:2,2,2|+ETBM:0,0,20|+ETBM:1,1,20"},
        {"+EWIND?;+EWIND=31;+EWIND?;+EFRAM?;+EFRAM=192;+EFRAM?", "+EWIND:15,0|+EWIND:31,0|+EFRAM:128,0|+EFRAM:192,0"},
        {"+DS?;+DS=1,0,1500,20;+DS?;+DS=0;+DS?", "+DS:3,0,4096,32|+DS:1,0,1024,20|+DS:0,0,2048,6"},
        {"+DS44=1,,,3000,600,40,,6000,1200;+DS44?", "+DS44:1,0,0,2048,512,40,255,4096,1024"},
        {"+DR=1;+DR?", "+DR:1"},
    });
}

TEST(Commands, V92Commands)
{
    ExpectDialogues({
        {"+PCW?;+PCW=2;+CWT?;+PCW=0;+CWT?;+PCW=?", "+PCW:0|0|2|+PCW:(0,1,2)"},
        {"+PMH?;+PMH=1;+PMH?;S57?+PMHT=13;+PMHT?", "+PMH:0|+PMH:1|000|+PMHT:13"},
        {"+PIG?;+PIG=0;+PIG?;+PSS=2;+PSS?", "+PIG:1|+PIG:0|+PSS:2"},
        {"+PQC=3;+PQC?;+PQC=1;+PQC?", "+PQC:3|+PQC:1"},
        {UNLOCK + "+PQC=3;+PQC=0X84;S502?", "0402653195(0x1800000B)"},
        {UNLOCK + "S599=7+PMH?;+PMH=1;+PIG=?;+PQC=3;S57?S502?", "002|0000000011(0x0000000B)"},
    });
}

TEST(Commands, RefusedFormsAnswerErrorAndChangeNothing)
{
    sim::CoreHost host;
    const std::string everything = "&V+MS?;+ES?;+DS?;+DS44?;+EWIND?;+EFRAM?;+ICF?;+IPR?;+PMHT?;+FCLASS?;+GCI?";
    const std::string before = Answer(host, everything);
    for (const char* line : {"G",
                             "&",
                             "&A",
                             "B18",
                             "C0",
                             "E2",
                             "H2",
                             "I13",
                             "I255",
                             "L4",
                             "M4",
                             "N2",
                             "O",
                             "Q2",
                             "V2",
                             "W3",
                             "X8",
                             "Y1",
                             "Z2",
                             "&C2",
                             "&D4",
                             "&F1",
                             "&G3",
                             "&J1",
                             "&K1",
                             "&Q1",
                             "&P3",
                             "&T2",
                             "&T3",
                             "&T6",
                             "&T9",
                             "&V1",
                             "&V3",
                             "&W2",
                             "&Y2",
                             "&Z4=1",
                             "&Z1",
                             "%C4",
                             "%D2",
                             "%E3",
                             "%R13",
                             "%U",
                             "%P1",
                             "%B",
                             "*B",
                             "*C",
                             "*D",
                             "*W",
                             "%^1",
                             "%^QUARN",
                             "%^QUARN-SERVICF",
                             "%TT14",
                             "%TT60,2400,3429",
                             "%TT61,5000",
                             "%TE=2",
                             "\\A4",
                             "\\B",
                             "\\G2",
                             "\\K6",
                             "\\N6",
                             "\\Q2",
                             "\\R1",
                             "\\T256",
                             "\\V3",
                             "-C2",
                             "-LDE=8",
                             "-S",
                             "-V90=24",
                             "-V91",
                             "#UX",
                             "DS=2",
                             "DS=4",
                             "S14=0",
                             "S38?",
                             "S13?",
                             "S500?",
                             "S7.8=1",
                             "S7.1=2",
                             "S6.1=0",
                             "S133=10",
                             "S4294967296=1",
                             "+",
                             "+TE140",
                             "+GCI=100",
                             "+GCI=71",
                             "+IPR=14400",
                             "+ICF=2",
                             "+ICF=3,1",
                             "+IFC=2,1",
                             "+IFC=3",
                             "+ILRR=2",
                             "+ILRR",
                             "+ASTO=4,1",
                             "+ASTO=1",
                             "+CWT=2",
                             "+VCID=3",
                             "+FCLASS=2",
                             "+FCLASS=2.0",
                             "+TLOG=1",
                             "+MS=V17",
                             "+MS=V34,2",
                             "+MS=V90,1,200",
                             "+MS=V90,1,0,57334",
                             "+MS=V34,1,9600,2400",
                             "+MA=",
                             "+MA=V21,V17",
                             "+ES=7",
                             "+ES=3,5",
                             "+ES=3,0,9",
                             "+EB=4",
                             "+EFCS=1",
                             "+ETBM=2,2,255",
                             "+EWIND=0",
                             "+EWIND=8,1",
                             "+EFRAM=100",
                             "+EFRAM=512",
                             "+DS=3,0,4096",
                             "+DS=3,1",
                             "+DS=3,0,2048,5",
                             "+DS44=4",
                             "+DS44=3,0,0,4097",
                             "+PCW=4",
                             "+PMH=2",
                             "+PMHT=14",
                             "+PMHR",
                             "+PMHF",
                             "+PSS=1"})
        EXPECT_EQ(Answer(host, line), "ERROR") << "AT" << line;
    EXPECT_EQ(Answer(host, everything), before);
}

TEST(Commands, ReportsDescribeTheModem)
{
    sim::CoreHost host;
    host.Post(Message::SET_IDENTIFICATION, 7, "Controller");
    host.Post(Message::SET_CONTROLLER_TEXT, 0xBEEF);
    EXPECT_FALSE(host.Post(Message::SET_IDENTIFICATION, 13, "beyond the slots"));
    EXPECT_EQ(Answer(host, "I7I8I11#UD"),
              "Controller ID:BEEF|No Previous Call|DIAG <2A4D3263 0=10>|DIAG <2A4D3263 60=01>|OK");
    EXPECT_THAT(Answer(host, "I5"), EndsWith(", Controller, 19|OK"));
    EXPECT_THAT(Answer(host, "+GCI=?"), StartsWith("+GCI:(00,01,02,04,06,07,09,0A,"));

    host.Command("AT&Q8&W1&Z2=5-12");
    EXPECT_EQ(Answer(host, "+ASTO?"), "+ASTO:2,512|OK");
    const std::string profiles = Answer(host, "&Q5&V");
    EXPECT_THAT(profiles,
                StartsWith("ACTIVE PROFILE:|B1 L2 M1 E1 N1 Q0 V1 W2 X4 Y0 &C1 &D2 &G0 &J0 &K3 &L0 &Q5 &S0 %C3 "
                           "%E2 \\J0 |S00:000 S01:000 S02:043 S03:013 S04:010 S05:008 S06:003 S07:050 "
                           "S08:002 |S09:045 "));
    EXPECT_THAT(profiles.substr(profiles.find("STORED PROFILE 1:")), HasSubstr(" &Q8 "));
    EXPECT_THAT(profiles, EndsWith("TELEPHONE NUMBERS:|0 = |1 = |2 = 512|3 = |OK"));
    EXPECT_THAT(Answer(host, UNLOCK + "&V2"), HasSubstr("|S524:0000000039    S525:0000000061    S526:"));
}

} // namespace
