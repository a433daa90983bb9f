#include "tests/fuzz/harness/moment.h"

#include "base/shell.h"
#include "controller/call/call.h"
#include "controller/core/entry_points.h"
#include "tests/support/server_call.h"
#include "tests/support/two_modems.h"

#include <list>
#include <map>

namespace {

Bytes InstanceMemory()
{
    return {reinterpret_cast<uint8_t*>(DrvGetCurrentInstance()), CoreGetInstanceSize()};
}

} // namespace

/// An instance holds pointers into itself, so it can be put back only where it was.
struct Snapshot {
    sim::CoreHost& host;
    const std::vector<Sample>& heard;
    size_t position;
    std::vector<uint8_t> instance;
    std::vector<uint8_t> profile;

    void Restore() const
    {
        const sim::CoreHost::Scope scope(host);
        std::ranges::copy(instance, InstanceMemory().begin());
        std::ranges::copy(profile, host.profile.begin());
        host.statuses.clear();
    }
};

namespace {

/// Takes a snapshot whenever the modem has moved on, and every two seconds.
struct Recorder {
    Recorder(sim::LineModem& modem, std::vector<Snapshot>& snapshots)
    {
        modem.onStatus = [this](const StatusRecord& record) {
            moved |= record.code == Status::TRAINING || record.code == Status::FRAMER_MODE;
        };
        modem.jack.onRecord = [this, &modem, &snapshots](ConstSamples block) {
            const sim::CoreHost::Scope scope(modem);
            if (moved || CtlCall().state != state || heard.size() >= due) {
                snapshots.push_back(
                    {modem, heard, heard.size(), {InstanceMemory().begin(), InstanceMemory().end()}, modem.profile});
                moved = false;
                state = CtlCall().state;
                due = heard.size() + 2 * CODEC_RATE_HZ;
            }
            heard.insert(heard.end(), block.begin(), block.end());
        };
    }

    std::vector<Sample> heard;
    bool moved = false;
    CtlState state{};
    size_t due = 0;
};

/// The default options without bit-synchronous framing.
constexpr uint32_t MNP_START_STOP_OPTIONS = 0x300216;

class Film {
public:
    explicit Film(Scene scene)
    {
        using enum Scene;
        switch (scene) {
        case IDLE_AND_RINGING: Ring("AT+VCID=1"); break;
        case CALLER_ID_UK: Ring("AT+GCI=B4;+VCID=1"); break;
        case CALLER_ID_JAPAN: Ring("AT+GCI=00;+VCID=1"); break;
        case BELL103: Call("AT+MS=B103,0"); break;
        case V21: Call("AT+MS=V21,0"); break;
        case V23: Call("AT+MS=V23C,0"); break;
        case V22: Call("AT+MS=V22,0"); break;
        case V22BIS: Call("AT+MS=V22B,0"); break;
        case V32BIS: Call("AT+MS=V32B,0"); break;
        case V32TERBO: Call("AT+MS=V32T,0"); break;
        case V34_LAPM: Call("AT"); break;
        case V34_MNP: Call("AT+ES=4"); break;
        case V34_MNP_START_STOP: Call("AT+ES=4", MNP_START_STOP_OPTIONS); break;
        case V34_SYNC_ACCESS: Call("AT+ES=6,,8;+ESA=0,0,0,0,1"); break;
        case V34_IN_BAND: Call("AT+IBC=2,1,1,1,1,1,1,1,1,1,1,1,1"); break;
        case V90: DialServer("AT+MS=V90"); break;
        case V92_PCM_UPSTREAM: DialServer("AT+PIG=0"); break;
        case V92_HOLD: DialServer("AT", "AT+PMHR"); break;
        case V8BIS: V8bis(); break;
        case FAX: Fax(); break;
        case VOICE: Voice(); break;
        case COUNT: break;
        }
    }

    std::vector<Snapshot> snapshots;

private:
    TwoModems& Pair()
    {
        recorders.emplace_back(pair.emplace().caller, snapshots);
        recorders.emplace_back(pair->answerer, snapshots);
        return *pair;
    }

    void Ring(const char* settings)
    {
        TwoModems& line = Pair();
        line.Command(line.answerer, settings);
        line.Command(line.caller, "ATDT102", 14);
    }

    void Call(const char* settings, uint32_t mnpOptions = 0)
    {
        TwoModems& line = Pair();
        if (mnpOptions)
            line.caller.Post(Message::SET_REGISTER, Reg::MNP_OPTIONS, mnpOptions);
        Require(line.Connect(settings, settings));
        line.Transfer(6000, 3);
        line.Escape(line.caller);
        line.Command(line.caller, "ATO2", 3);
        line.clock.Run(4);
        line.Escape(line.caller);
        line.Command(line.caller, "ATH");
    }

    void DialServer(const char* settings, const char* onLineCommand = "ATO2")
    {
        recorders.emplace_back(server.emplace().caller, snapshots);
        Require(server->Connect(settings));
        server->Carries(2);
        server->Escape();
        server->Command(onLineCommand);
        server->clock.Run(6);
    }

    void V8bis()
    {
        TwoModems& line = Pair();
        line.Command(line.caller, "AT+A8E=1,1,,2;+A8T=0,,,0,1");
        line.Command(line.answerer, "AT+A8E=1,1,,2;+A8T=0,,,1,1");
        line.Command(line.caller, "ATDT102;", 10);
        line.Await(line.answerer, "RING", 10);
        line.Command(line.answerer, "ATA");
        line.Command(line.answerer, "AT+A8T=4");
        line.clock.Run(0.7);
        line.Command(line.caller, "AT+A8T=10,2281808081");
        Require(line.Await(line.answerer, "+A8R:10", 2));
    }

    void Fax()
    {
        TwoModems& line = Pair();
        line.Command(line.answerer, "AT+FCLASS=1;S0=1");
        line.caller.Send("AT+FCLASS=1;DT102\r");
        line.Await(line.answerer, "CONNECT", 30);
        line.answerer.Send("\xFF\x13x\x10\x03");
        line.clock.Run(3);
        line.caller.Take();
        for (const std::string modulation : {"H=3", "M=48", "M=96", "M=145", "M=146"}) {
            line.caller.Send("AT+FR" + modulation + "\r");
            line.Command(line.answerer, "AT+FT" + modulation);
            line.answerer.Send("\xFF\x13" + std::string(modulation == "H=3" ? 20 : 1500, 'x') + "\x10\x03");
            line.clock.Run(5);
            Require(line.caller.Take().find("CONNECT") != std::string::npos);
        }
    }

    void Voice()
    {
        TwoModems& line = Pair();
        line.exchange.Lease(line.caller.jack, line.answerer.jack);
        line.Command(line.caller, "AT+FCLASS=8;+VLS=1");
        line.Command(line.answerer, "AT+FCLASS=8;+VLS=1;+VTS=1,2");
        line.Command(line.caller, "AT+VRX");
        line.Command(line.answerer, "AT+VTX");
        line.answerer.Send(RandomText(8000) + "\x10\x03");
        line.clock.Run(3);
        Require(line.caller.received.size() > 8000);
    }

    std::list<Recorder> recorders;
    std::optional<TwoModems> pair;
    std::optional<ServerCall> server;
};

const Snapshot& Choose(Input& input, std::span<const Scene> scenes, bool (*wanted)())
{
    static std::map<Scene, Film> films;
    static std::map<Scene, std::vector<const Snapshot*>> candidates;
    const Scene scene = scenes.empty() ? Scene(input.Below(Raw(Scene::COUNT))) : input.OneOf(scenes);
    if (const auto [film, isNew] = films.try_emplace(scene, scene); isNew) {
        for (const Snapshot& snapshot : film->second.snapshots) {
            snapshot.Restore();
            if (const sim::CoreHost::Scope scope(snapshot.host); !wanted || wanted())
                candidates[scene].push_back(&snapshot);
        }
    }
    return *input.OneOf(candidates.at(scene));
}

} // namespace

Moment::Moment(Input& input, std::span<const Scene> scenes, bool (*wanted)())
    : snapshot(Choose(input, scenes, wanted)), host(snapshot.host), scope(host), position(snapshot.position)
{
    snapshot.Restore();
}

Moment::Moment(Input& input) : Moment(input, {}) {}

std::array<Sample, BLOCK_SAMPLES> Moment::NextRecorded()
{
    std::array<Sample, BLOCK_SAMPLES> block;
    for (Sample& sample : block)
        sample = position < snapshot.heard.size() ? snapshot.heard[position++] : 0;
    return block;
}

void Moment::Hear(std::array<Sample, BLOCK_SAMPLES> block)
{
    std::array<Sample, BLOCK_SAMPLES> sent;
    CoreProcessSampleBlock(block, sent);
    std::array<uint8_t, 256> forApplication;
    CoreReadToDte(forApplication);
}

void Moment::Hear(ConstSamples sound)
{
    for (; !sound.empty(); sound = sound.subspan(std::min<size_t>(sound.size(), BLOCK_SAMPLES))) {
        std::array<Sample, BLOCK_SAMPLES> block{};
        std::copy_n(sound.begin(), std::min(sound.size(), block.size()), block.begin());
        Hear(block);
    }
}

void Moment::Replay(int blocks)
{
    while (blocks-- > 0)
        Hear(NextRecorded());
}

void Moment::Type(ConstBytes bytes)
{
    CoreWriteFromDte(bytes);
}
