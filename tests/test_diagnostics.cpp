/*
 * Tests the link service's diagnostics against a simulated box: ping, trace route, packet capture,
 * the capture input check and firmware upgrade. Each test builds a request, runs it through the
 * connected fixture and checks three things: the final response, the frames the box received and
 * the lines the recording observer collected per output channel. Upgrade tests write temporary
 * images, which can be sparse and large. They set box faults before the request and read the box's
 * upgrade record afterwards. The image paths are kept so that teardown removes them after the
 * fixture has shut down.
 */
#include "LinkFixture.h"

#include <PcapInputCheck.h>
#include <SimDiagnostics.h>
#include <StringTable.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <fstream>
#include <thread>

#include <unistd.h>

using namespace quillon;
using namespace quillon::test;
using namespace std::chrono_literals;

namespace
{

std::string tempPath(const std::string& name)
{
    // Adding the process id keeps runs of this test binary in separate processes from overwriting
    // each other's images.
    return (std::filesystem::temp_directory_path() / ("quillon-diag-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

// An image of `size` bytes behind the simulated box's header; `sparse` leaves the body as a hole.
std::string writeImage(const std::string& name, const std::string& header, size_t size, bool sparse = false)
{
    const std::string path = tempPath(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << header;
    if (sparse) {
        out.close();
        // Extending the file after the header leaves a hole that reads back as zero bytes, so
        // multi-megabyte images cost almost no disk.
        std::filesystem::resize_file(path, size);
        return path;
    }
    // Each body byte comes from its own offset, so the body is not one repeated byte and a
    // misplaced or lost block changes the bytes the box records.
    for (size_t i = header.size(); i < size; ++i)
        out.put(static_cast<char>((i * 131 + 7) & 0xFF));
    return path;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes, with no newline translation, for exact comparison with
    // what the box recorded.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> linesOf(RecordingObserver& observer, OutputChannel channel)
{
    std::vector<std::string> out;
    // Works on a copy of the observer's lines, so the filtering does not race with lines still
    // arriving.
    for (const auto& [c, line] : observer.linesCopy()) {
        if (c == channel)
            out.push_back(line);
    }
    return out;
}

class Diagnostics : public ConnectedLinkFixture
{
protected:
    // Subclasses pass their own box options (paced lines, Android); everything else gets the
    // standard test box.
    explicit Diagnostics(sim::SimOptions options = testBoxOptions()) : ConnectedLinkFixture(std::move(options)) {}

    void TearDown() override
    {
        // The base fixture is torn down first, and only then are the image files deleted.
        ConnectedLinkFixture::TearDown();
        for (const std::string& f : files_)
            std::filesystem::remove(f);
    }

    std::string image(const std::string& name, const std::string& header, size_t size, bool sparse = false)
    {
        // Every image is recorded so that teardown deletes it, even when the test fails part-way.
        files_.push_back(writeImage(name, header, size, sparse));
        return files_.back();
    }

    // An upgrade of a small image `name` by a box with `faults`.
    std::unique_ptr<Response> upgradeBoxWith(const sim::SimFaults& faults, const std::string& name)
    {
        // Faults are set before the request runs, so they apply to the whole exchange.
        box.setFaults(faults);
        ReqUpgrade upgrade;
        upgrade.fileName = image(name, sim::simImageHeader("V4"), 10000);
        return run(upgrade);
    }

    // The exchange's responses and, since the sender's last progress may trail the box's final
    // report, whatever follows it shortly.
    std::vector<std::unique_ptr<Response>> runUpgrade(const ReqUpgrade& request,
                                                      std::chrono::milliseconds timeout = 20s)
    {
        auto all = runAll(request, timeout);
        // Keeps collecting until 150 ms pass with nothing new, so a late sender progress is still
        // counted against the final response.
        while (auto late = queues.waitResponse(150ms))
            all.push_back(std::move(late));
        return all;
    }

    // The next response after a final one (the sender's own), or null.
    std::unique_ptr<Response> nextResponse(std::chrono::milliseconds timeout = 10s)
    {
        return queues.waitResponse(timeout);
    }

    // Paths of the images made by image(), removed in TearDown.
    std::vector<std::string> files_;
};

// The test box with its ping and trace route lines `pace` apart.
sim::SimOptions pacedBoxOptions(std::chrono::milliseconds pace)
{
    auto o = testBoxOptions();
    // Pace between the ping and trace route lines the box prints.
    o.linePace = pace;
    return o;
}

// A box whose tools print slowly enough to be stopped half-way.
class SlowDiagnostics : public Diagnostics
{
protected:
    SlowDiagnostics() : Diagnostics(pacedBoxOptions(300ms)) {}
};

// A box whose hops each take longer than a reply may, but less than the long wait.
class SlowHopsDiagnostics : public Diagnostics
{
protected:
    LinkTimeouts timeouts() const override
    {
        LinkTimeouts t = shortTimeouts();
        // A reply wait of 200 ms is shorter than the 600 ms line pace, while the 4000 ms long wait
        // covers it. The test therefore passes only if the long wait governs between hops.
        t.reply = 200ms;
        t.longReply = 4000ms;
        return t;
    }
    SlowHopsDiagnostics() : Diagnostics(pacedBoxOptions(600ms)) {}
};

bool waitForLines(RecordingObserver& observer, size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(observer.mutex);
    // Counts lines from every channel, not just one. It returns false if the count is not reached
    // before the timeout.
    return observer.changed.wait_for(lock, timeout, [&] { return observer.lines.size() >= count; });
}

} // namespace

// --- ping and trace route ---

TEST_F(Diagnostics, PingWithDurationSendsItsFrameWithTheZeroByteAndShowsLinesInOrder)
{
    ReqPing ping;
    ping.target = "192.168.1.20";
    ping.duration = 3;
    // duration 3 should end the ping by itself, with no stop frame.
    auto r = runAs<ResPing>(ping);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, STA_OK);
    EXPECT_EQ(r->finished, 1);
    // The duration goes into the frame as /length:3, and the frame ends with a zero byte.
    ASSERT_EQ(frames(), std::vector<std::string>{std::string("connect^ping^/length:3^192.168.1.20") + '\0'});
    const auto lines = linesOf(observer, OutputChannel::Ping);
    ASSERT_EQ(lines.size(), 6u); // header, three replies, and the summary that shares the end frame
    EXPECT_EQ(lines[0], "PING 192.168.1.20 (192.168.1.20): 56 data bytes");
    // Each reply line must start with its sequence number, 0 to 2, in order; the rest of the line
    // is not checked.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(
            lines[static_cast<size_t>(i) + 1].rfind("64 bytes from 192.168.1.20: seq=" + std::to_string(i) + " ", 0),
            0u);
    EXPECT_EQ(lines[5], "3 packets transmitted, 3 packets received, 0% packet loss");
}

TEST_F(Diagnostics, PingWithoutDurationRunsUntilTheStopFrameFromAnotherThread)
{
    ReqPing ping;
    ping.target = "192.168.1.20";
    std::thread stopper([&] {
        // Waits for four lines across all channels before asking the service to stop.
        ASSERT_TRUE(waitForLines(observer, 4, 10s));
        service.stopPing();
    });
    auto r = runAs<ResPing>(ping);
    stopper.join();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, STA_OK);
    EXPECT_EQ(r->finished, 1);
    const auto f = frames();
    ASSERT_EQ(f.size(), 2u);
    // Without a duration, the length field is the literal null.
    EXPECT_EQ(f[0], std::string("connect^ping^null^192.168.1.20") + '\0');
    EXPECT_EQ(f[1], std::string("connect^ping^/stop") + '\0');
    EXPECT_NE(linesOf(observer, OutputChannel::Ping).back().find("packets transmitted"), std::string::npos);
}

TEST_F(Diagnostics, SilentBoxEndsThePingWithNoDataAndDroppedLinkWithDisconnect)
{
    sim::SimFaults faults;
    // The box ignores ping requests, so the service's own wait decides the outcome.
    faults.silentKeys.insert("ping");
    box.setFaults(faults);
    ReqPing ping;
    ping.target = "10.0.0.1";
    auto silent = runAs<ResPing>(ping);
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->status, STA_ERROR);
    // No answer at all gives error id 0, not the disconnect code, and finished stays 0.
    EXPECT_EQ(silent->errorId, 0);
    EXPECT_EQ(silent->message, loadUiString(315));
    EXPECT_EQ(silent->finished, 0);

    // Resetting the faults clears the silent ping key before the dropped-link case.
    faults = {};
    faults.pingDropAfterLines = 2;
    box.setFaults(faults);
    auto dropped = runAs<ResPing>(ping);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->status, STA_ERROR);
    EXPECT_EQ(dropped->errorId, kCodeDisconnect);
    EXPECT_EQ(dropped->message.rfind(loadUiString(353) + ":", 0), 0u);
    EXPECT_TRUE(observer.waitForState(0, 3s)); // the watchdog saw it too
}

TEST_F(Diagnostics, TraceRouteShowsEveryHopUntilItsEndText)
{
    ReqTraceRoute route;
    route.target = "10.1.2.3";
    auto r = runAs<ResTraceRoute>(route);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, STA_OK);
    EXPECT_EQ(r->finished, 1);
    EXPECT_EQ(frames(), std::vector<std::string>{std::string("connect^traceroute^null^10.1.2.3") + '\0'});
    const auto lines = linesOf(observer, OutputChannel::TraceRoute);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines.front(), "traceroute to 10.1.2.3 (10.1.2.3), 30 hops max, 38 byte packets");
    // The last line is hop 5, the target itself, which ends the trace route.
    EXPECT_EQ(lines.back().find(" 5  10.1.2.3 "), 0u);
    // Trace route output must not leak into the ping channel.
    EXPECT_TRUE(linesOf(observer, OutputChannel::Ping).empty());
}

// Hops that do not answer at once are waited for: only the long wait ends a trace route.
TEST_F(SlowHopsDiagnostics, TraceRouteWaitsForHopsSlowerThanAReply)
{
    ReqTraceRoute route;
    route.target = "10.1.2.3";
    auto r = runAs<ResTraceRoute>(route);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, STA_OK) << r->message;
    EXPECT_EQ(r->finished, 1);
    EXPECT_EQ(linesOf(observer, OutputChannel::TraceRoute).size(), 6u);
}

TEST_F(SlowDiagnostics, TraceRouteStoppedHalfWay)
{
    ReqTraceRoute route;
    route.target = "10.1.2.3";
    std::thread stopper([&] {
        // Stops after the first line, well before the sixth at the 300 ms pace.
        ASSERT_TRUE(waitForLines(observer, 1, 10s));
        service.stopTraceRoute();
    });
    auto r = runAs<ResTraceRoute>(route);
    stopper.join();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, STA_OK);
    EXPECT_EQ(r->finished, 1);
    // Fewer than the six lines of a full run show that the stop cut the trace short.
    EXPECT_LT(linesOf(observer, OutputChannel::TraceRoute).size(), 6u);
    ASSERT_EQ(frames().size(), 2u);
    EXPECT_EQ(frames()[1], std::string("connect^traceroute^/stop") + '\0');
}

// --- packet capture ---

TEST_F(Diagnostics, CaptureAsksTheLimitThenReportsCaptureAndUpload)
{
    ReqPcap pcap;
    pcap.serverIp = "192.168.1.9";
    pcap.serverPort = "22";
    pcap.captureTime = "3";
    auto r = run(pcap);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, TypePcap);
    EXPECT_EQ(r->function, FuncNone);
    EXPECT_EQ(r->status, STA_OK);
    EXPECT_EQ(r->message, loadUiString(303));
    const auto f = frames();
    ASSERT_EQ(f.size(), 2u);
    // The limit query is sent without a trailing zero byte, unlike the capture command that
    // follows.
    EXPECT_EQ(f[0], "inform^pcap_maxfilesize^null"); // no zero byte
    // The empty filesize field and the null at the end come from the request fields left unset.
    EXPECT_EQ(f[1], std::string("ioctl^remotepcap^ip:192.168.1.9 port:22^time:3^filesize:^null") + '\0');
    const auto lines = linesOf(observer, OutputChannel::Pcap);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], loadUiString(806));
    EXPECT_EQ(lines[1], loadUiString(807) + "187392");
    EXPECT_EQ(lines[4], loadUiString(808));
    EXPECT_EQ(lines[5], loadUiString(809) + "187392");
    EXPECT_EQ(lines[8], loadUiString(810));
}

TEST_F(Diagnostics, CaptureOfExactlyTheBoxLimitRunsAndOneByteMoreIsRefused)
{
    // With the box limit at 40000, the test asks for 40001 and then exactly 40000: the limit is
    // inclusive.
    box.setValue("pcap_maxfilesize", "40000");
    ReqPcap pcap;
    pcap.maxFileSize = "40001";
    auto refused = run(pcap);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, STA_ERROR);
    EXPECT_EQ(refused->errorId, kCodeDisconnect);
    EXPECT_EQ(refused->message, loadUiString(814));
    // Only the limit query was sent; the refusal happens before any capture frame.
    EXPECT_EQ(frames().size(), 1u); // the capture never started
    EXPECT_EQ(linesOf(observer, OutputChannel::Pcap), std::vector<std::string>{refused->message});

    pcap.maxFileSize = "40000";
    auto exact = run(pcap);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->status, STA_OK);
}

TEST_F(Diagnostics, CaptureGivesUpAtTheTenthUnrecognisedMessageButNotTheNinth)
{
    sim::SimFaults faults;
    // Nine unrecognised messages are tolerated. With ten, the capture ends in an error.
    faults.pcapUnrecognised = 9;
    box.setFaults(faults);
    ReqPcap pcap;
    pcap.captureTime = "1";
    auto nine = run(pcap);
    ASSERT_TRUE(nine);
    EXPECT_EQ(nine->status, STA_OK);
    auto lines = linesOf(observer, OutputChannel::Pcap);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), loadUiString(811)), 9);

    faults.pcapUnrecognised = 10;
    box.setFaults(faults);
    auto ten = run(pcap);
    ASSERT_TRUE(ten);
    EXPECT_EQ(ten->status, STA_ERROR);
    EXPECT_EQ(ten->message, loadUiString(315));
    lines = linesOf(observer, OutputChannel::Pcap);
    EXPECT_EQ(lines.back(), loadUiString(812));
    // The observer keeps lines from both runs, so the count is 9 from the first and 10 from the
    // second, 19 in total.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), loadUiString(811)), 19);
}

TEST_F(Diagnostics, CaptureWithoutAnAnswerOrRefusedByTheBox)
{
    sim::SimFaults faults;
    // The box never answers the limit query, which ends the capture with the disconnect code.
    faults.silentKeys.insert("pcap_maxfilesize");
    box.setFaults(faults);
    ReqPcap pcap;
    pcap.captureTime = "5";
    auto silent = run(pcap);
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->status, STA_ERROR);
    EXPECT_EQ(silent->errorId, kCodeDisconnect);
    EXPECT_EQ(silent->message, loadUiString(315));
    EXPECT_EQ(linesOf(observer, OutputChannel::Pcap), std::vector<std::string>{loadUiString(813)});

    faults = {};
    // A 502 status on the limit query gives kCodeIllegalOperation, with the message "0".
    faults.statusOverride["pcap_maxfilesize"] = 502;
    box.setFaults(faults);
    auto refused = run(pcap);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, STA_ERROR);
    EXPECT_EQ(refused->errorId, kCodeIllegalOperation);
    EXPECT_EQ(refused->message, "0");
}

TEST(PcapInputCheck, FixedTextsInTheOrderOfTheChecks)
{
    struct Case {
        const char *time, *size, *port, *expected;
    };
    // Rows show the order of the checks: bad time, size and port in one row give the time error,
    // so time is checked first. 32767 is refused and 32768 accepted. Ports 0 and 65535 pass and
    // 70000 fails. Spaces around values are accepted, and so are values far beyond any integer
    // width.
    const Case cases[] = {
        {"", "", "", "时间、文件大小至少输入一个!"},
        {"", "1000", "", "抓包的最小值不能少于32KB !"},
        {"", "32767", "", "抓包的最小值不能少于32KB !"},
        {"", "32768", "", ""},
        {"0", "", "", "抓包的最小值不能少于32KB !"},
        {"60", "", "", ""},
        {"60", "1000", "", ""},
        {"-5", "", "", "pcap time error"},
        {"10s", "", "", "pcap time error"},
        {"", "32k", "", "pcap Filesize error"},
        {"x", "y", "z", "pcap time error"},
        {"60", "", "70000", "pcap port error"},
        {"60", "", "abc", "pcap port error"},
        {"60", "", "65535", ""},
        {"60", "", "0", ""},
        {" 60 ", "", " 22 ", ""},
        {"99999999999999999999999", "", "", ""},
        {"0", "99999999999999999999999", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(checkPcapInputs(c.time, c.size, c.port), c.expected) << c.time << "|" << c.size << "|" << c.port;
}

// --- firmware upgrade ---

TEST_F(Diagnostics, TenThousandByteImageArrivesWholeWithSendingAndWritingProgress)
{
    const std::string path = image("10k.img", sim::simImageHeader("V3.2.0.0001"), 10000);
    ReqUpgrade upgrade;
    upgrade.fileName = path;
    const auto all = runUpgrade(upgrade);
    ASSERT_FALSE(all.empty());
    std::vector<int> sending, writing;
    const ResUpgrade* last = nullptr;
    for (const auto& r : all) {
        // Every response of an upgrade, progress or final, must be a ResUpgrade.
        auto* p = dynamic_cast<ResUpgrade*>(r.get());
        ASSERT_TRUE(p);
        if (p->status != STA_PROGRESS) {
            // A second non-progress response would mean the request was answered twice.
            EXPECT_FALSE(last) << "a second final response: " << p->message;
            last = p;
            continue;
        }
        (p->upgrading ? writing : sending).push_back(p->percent);
        if (p->upgrading) {
            EXPECT_EQ(p->errorId, kCodeUpgrading);
        }
    }
    // Percentages truncate: 4096 of 10000 bytes is 40.96, giving 40; 8192 gives 81; 10000 gives
    // 100.
    EXPECT_EQ(sending, (std::vector<int>{40, 81, 100})); // blocks of 4096, 4096 and 1808 bytes
    EXPECT_EQ(writing, (std::vector<int>{20, 40, 60, 80, 100}));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->status, STA_OK);
    EXPECT_EQ(last->errorId, kCodeUpgradeDone);
    EXPECT_EQ(last->percent, 100);
    // The length frame ends with a zero byte and the upgrade command does not; no force flag gives
    // null.
    EXPECT_EQ(frames(), (std::vector<std::string>{std::string("inform^set_upgradelength^null^10000") + '\0',
                                                  "ioctl^upgrade^null"}));
    const auto record = box.upgradeRecord();
    EXPECT_EQ(record.received, 10000);
    // The box must have recorded the exact bytes of the file, header included.
    EXPECT_TRUE(record.image == readFile(path));
}

TEST_F(Diagnostics, ImageOfTheBoxVersionIsRefusedUnlessForced)
{
    const std::string same = image("same.img", sim::simImageHeader(box.value("SoftwareVersion")), 5000);
    ReqUpgrade upgrade;
    upgrade.fileName = same;
    // The image matches the box's own version, so only the force flag lets it through, and the
    // flag is sent as /f.
    upgrade.forceUpgrade = 1;
    auto forced = runAs<ResUpgrade>(upgrade);
    ASSERT_TRUE(forced);
    EXPECT_EQ(forced->status, STA_OK);
    EXPECT_EQ(frames().at(1), "ioctl^upgrade^/f");
    EXPECT_TRUE(box.upgradeRecord().forced);
}

// The box refuses after the header while most of a large image is still to go: the exchange ends
// with the box's code, and the stopped sender adds nothing after it.
TEST_F(Diagnostics, RefusedImageEndsTheExchangeAndStopsTheSender)
{
    // 32 << 20 is 33,554,432 bytes, kept sparse on disk. It is large enough that the refusal
    // arrives while most of it is unsent.
    constexpr size_t kSize = 32u << 20;
    const struct {
        std::string header;
        int code;
    } refusals[] = {{sim::simImageHeader(box.value("SoftwareVersion")), kCodeSameVersion},
                    {std::string(32, 'X'), kCodeIllegalImage}};
    for (const auto& refusal : refusals) {
        // The code goes into the file name, so the two images do not share a path.
        const std::string path = image("refused" + std::to_string(refusal.code), refusal.header, kSize, true);
        ReqUpgrade upgrade;
        upgrade.fileName = path;
        auto r = run(upgrade);
        auto* final = dynamic_cast<ResUpgrade*>(r.get());
        ASSERT_TRUE(final);
        EXPECT_EQ(final->status, STA_ERROR);
        EXPECT_EQ(final->errorId, refusal.code);
        EXPECT_EQ(final->percent, 0);
        EXPECT_EQ(final->message, "error status code:" + std::to_string(refusal.code));
        // Any response within 500 ms of the final one would come from a sender that kept running.
        auto stray = nextResponse(500ms);
        EXPECT_FALSE(stray) << "after the final response: " << stray->message;
        // The box received less than the whole image, because sending stopped at the refusal.
        EXPECT_LT(box.upgradeRecord().received, static_cast<long long>(kSize));
    }
    // The stopped senders were joined: a further upgrade runs normally.
    ReqUpgrade good;
    // A small normal upgrade after both refusals checks that the stopped senders left no state
    // behind.
    good.fileName = image("after.img", sim::simImageHeader("V4"), 3000);
    auto ok = run(good);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, STA_OK);
}

TEST_F(Diagnostics, UnknownReportIsLoggedAndTheWaitGoesOn)
{
    sim::SimFaults faults;
    // Status 401 is not one the upgrade expects; it is logged, and the final done report still
    // follows.
    faults.upgradeStrayStatus = 401;
    auto r = upgradeBoxWith(faults, "stray.img");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, STA_OK);
    EXPECT_EQ(r->errorId, kCodeUpgradeDone);
}

TEST_F(Diagnostics, BoxThatDiesOrFallsSilentEndsTheUpgradeWithAnError)
{
    sim::SimFaults faults;
    faults.upgradeStopAnswering = true;
    box.setFaults(faults);
    service.link().timeouts.longReply = 60ms; // ten silent waits
    ReqUpgrade upgrade;
    upgrade.fileName = image("silent.img", sim::simImageHeader("V4"), 10000);
    auto silent = run(upgrade);
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->status, STA_ERROR);
    EXPECT_EQ(silent->message, loadUiString(315));

    faults = {};
    faults.upgradeDropLink = true;
    box.setFaults(faults);
    // The start time is taken so the test can check that a dropped link is noticed within 10 s,
    // not after a long wait.
    const auto started = std::chrono::steady_clock::now();
    auto dead = run(upgrade);
    ASSERT_TRUE(dead);
    EXPECT_EQ(dead->status, STA_ERROR);
    EXPECT_EQ(dead->errorId, kCodeDisconnect);
    EXPECT_EQ(dead->message.rfind(loadUiString(353) + ":", 0), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

// The box names an image port on which nothing listens: the upgrade ends with an error that
// says where the image could not go, and no image byte reached the box.
TEST_F(Diagnostics, ImagePortNobodyListensOnNamesTheBoxAndPort)
{
    sim::SimFaults faults;
    faults.upgradeNoListener = true;
    auto r = upgradeBoxWith(faults, "refused-port.img");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, STA_ERROR);
    // The message names the loopback address and a non-zero port, and matches the whole text.
    EXPECT_TRUE(std::regex_match(r->message, std::regex(R"(connect to ip:127\.0\.0\.1, port:[1-9][0-9]* failed)")))
        << r->message;
    // With no listener, the box's record stays at zero bytes received.
    EXPECT_EQ(box.upgradeRecord().received, 0);
}

// Both sides fail here: the box closes the image connection and reports, the sender's next send
// fails. The request still gets one final response, the box's verdict.
TEST_F(Diagnostics, ImageConnectionClosedEarlyGivesTheBoxVerdictOnly)
{
    sim::SimFaults faults;
    // The box closes the image connection after exactly 5000 bytes, so its record must show 5000.
    faults.upgradeCloseImageAfter = 5000;
    box.setFaults(faults);
    constexpr size_t kSize = 32u << 20;
    ReqUpgrade upgrade;
    upgrade.fileName = image("cut.img", sim::simImageHeader("V4"), kSize, true);
    const auto all = runUpgrade(upgrade);
    std::vector<const Response*> finals;
    for (const auto& r : all)
        if (r->status != STA_PROGRESS)
            finals.push_back(r.get());
    // Two sides fail, but exactly one final response is allowed: the box's illegal-image verdict.
    ASSERT_EQ(finals.size(), 1u);
    EXPECT_EQ(finals[0]->errorId, kCodeIllegalImage);
    EXPECT_EQ(box.upgradeRecord().received, 5000);
}

// A box that stops reading the image and says nothing: the sender gives up after its write wait,
// and that failure is the one final response. The answer to the next request is its own.
TEST_F(Diagnostics, BoxThatStopsReadingTheImageGetsOneFinalResponse)
{
    sim::SimFaults faults;
    // After 8192 bytes the box stops reading. The socket buffers then fill, and the sender's 300
    // ms write wait expires.
    faults.upgradeStopReadingAfter = 8192;
    box.setFaults(faults);
    service.link().timeouts.imageWrite = 300ms;
    constexpr size_t kSize = 64u << 20; // far more than the sockets buffer
    ReqUpgrade upgrade;
    upgrade.fileName = image("stalled.img", sim::simImageHeader("V4"), kSize, true);
    // Both requests are queued before any response is read, so the read must wait behind the
    // upgrade and get its own answer.
    queues.pushRequest(upgrade);
    ReqExtCommand read(FuncRead, TypeUserCommand);
    read.command = "read^STBType^null";
    read.call = "STBType";
    queues.pushRequest(read);

    std::vector<std::unique_ptr<Response>> finals;
    while (auto r = nextResponse(15s)) {
        if (r->status == STA_PROGRESS) {
            // Once a final response has arrived, no more upgrade progress may follow.
            EXPECT_TRUE(finals.empty()) << "progress after the upgrade's final response";
            continue;
        }
        finals.push_back(std::move(r));
        // The read's answer ends the loop; the upgrade's final response should already be in
        // finals.
        if (finals.back()->type == TypeUserCommand)
            break;
    }
    ASSERT_EQ(finals.size(), 2u);
    EXPECT_EQ(finals[0]->type, TypeUpgrade);
    EXPECT_EQ(finals[0]->status, STA_ERROR);
    // The sender's failure carries error id 0, and its message names the file size of 67,108,864
    // bytes and the sent size.
    EXPECT_EQ(finals[0]->errorId, 0);
    EXPECT_EQ(finals[0]->message.rfind("send error, file size:" + std::to_string(kSize) + ", send size:", 0), 0u)
        << finals[0]->message;
    auto* value = dynamic_cast<ResExtCommand*>(finals[1].get());
    ASSERT_TRUE(value);
    EXPECT_EQ(value->status, STA_OK);
    EXPECT_EQ(value->body, box.value("STBType"));
    // Nothing else may arrive after the two final responses.
    EXPECT_FALSE(nextResponse(300ms));
}

TEST_F(Diagnostics, MissingImageIsAnErrorWithoutTouchingTheBox)
{
    ReqUpgrade upgrade;
    // The path is never created, so opening the image fails before any frame is sent.
    upgrade.fileName = tempPath("does-not-exist.img");
    auto r = run(upgrade);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, STA_ERROR);
    EXPECT_EQ(r->errorId, 0);
    // The error message includes the missing file's path.
    EXPECT_NE(r->message.find(upgrade.fileName), std::string::npos);
    EXPECT_TRUE(frames().empty());
}

// 60 000 000 * 100 does not fit in 32 bits: the percentages must still rise to 100.
TEST_F(Diagnostics, LargeImagePercentagesRiseToOneHundred)
{
    ReqUpgrade upgrade;
    upgrade.fileName = image("60m.img", sim::simImageHeader("V4"), 60000000, true);
    const auto all = runUpgrade(upgrade, 60s);
    std::vector<int> sending;
    int finals = 0;
    for (const auto& r : all) {
        // Only sending progress is collected, not the box's writing progress.
        if (auto* p = dynamic_cast<ResUpgrade*>(r.get()); p && p->status == STA_PROGRESS && !p->upgrading)
            sending.push_back(p->percent);
        if (r->status != STA_PROGRESS) {
            ++finals;
            EXPECT_EQ(r->status, STA_OK);
        }
    }
    EXPECT_EQ(finals, 1);
    // A 60,000,000-byte image gives exactly one sending progress per percent, 1 to 100, with none
    // repeated or skipped.
    ASSERT_EQ(sending.size(), 100u);
    for (size_t i = 0; i < sending.size(); ++i)
        EXPECT_EQ(sending[i], static_cast<int>(i) + 1);
    EXPECT_EQ(box.upgradeRecord().received, 60000000);
}

namespace
{

class AndroidDiagnostics : public Diagnostics
{
protected:
    static sim::SimOptions androidOptions()
    {
        auto o = testBoxOptions();
        // The simulated box behaves as an Android box, which judges upgrade images differently.
        o.android = true;
        return o;
    }
    AndroidDiagnostics() : Diagnostics(androidOptions()) {}
};

} // namespace

// An Android box takes a zip package and refuses the image format of the other boxes; an image
// shorter than any header is judged too, not taken as written.
TEST_F(AndroidDiagnostics, TakesAZipPackageOnly)
{
    ReqUpgrade upgrade;
    // The four bytes are the zip local-file signature, followed by a generated body up to 6000
    // bytes.
    upgrade.fileName = image("pkg.zip", std::string("PK\x03\x04", 4), 6000);
    auto zip = run(upgrade);
    ASSERT_TRUE(zip);
    EXPECT_EQ(zip->status, STA_OK);
    EXPECT_EQ(zip->errorId, kCodeUpgradeDone);

    // An image in the other boxes' format, which this box must refuse as illegal.
    upgrade.fileName = image("img.bin", sim::simImageHeader("V4"), 6000);
    auto bin = run(upgrade);
    ASSERT_TRUE(bin);
    EXPECT_EQ(bin->errorId, kCodeIllegalImage);
}

TEST_F(Diagnostics, ImageShorterThanTheHeaderIsRefused)
{
    ReqUpgrade upgrade;
    // The file is six bytes, made up only of the given header text, so it is shorter than any full
    // header.
    upgrade.fileName = image("tiny.img", "QBIMG1", 6);
    auto r = run(upgrade);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, STA_ERROR);
    EXPECT_EQ(r->errorId, kCodeIllegalImage);
}
