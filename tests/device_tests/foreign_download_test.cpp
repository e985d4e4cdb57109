/*
 * Drives the BM data download against a test hotspot and two local HTTP servers, a mirror that is
 * tried first and a registry that serves as the fallback. It checks what lands in the hotspot's
 * hb2 directory, the message boxes, the progress values and the request headers each server
 * logged. SetUp seeds both servers with identical copies, writes a config naming them, and builds
 * and logs in an app. Each test then sets server rules (refusals, breaks, shifted ranges, endless
 * bodies) before run(). run() starts the download and pumps the app until the download button is
 * enabled again. Hooks passed to on_note react to the app's notes to inject faults at exact
 * moments.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <thread>

#include "cli/cli_main.h"
#include "support/hotspot_fixture.h"
#include "support/http_test_server.h"

namespace corvane {
namespace {

using testing::HotspotTest;
using testing::read_file;
using testing::TestHotspot;

// Appends numbered lines until the string is at least `bytes` long, so the result can overshoot by
// up to one line. user.csv gets comma-separated lines with a non-ASCII field; every other name
// gets tab-separated lines. Because the name ends each line, each file's content differs.
std::string body_of(const std::string& name, size_t bytes) {
    std::string s;
    for (int i = 0; s.size() < bytes; ++i) {
        s += std::to_string(3100000 + i) + (name == "user.csv" ? ",N0CALL,名," : "\tN0CALL\t") +
             name + "\n";
    }
    return s;
}

// One timestamp is passed to every seeded copy, so neither server's copy looks newer than the
// other's.
constexpr int64_t kPublished = 1'700'000'000;

class ForeignDownload : public HotspotTest {
  protected:
    void SetUp() override {
        HotspotTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        // Both servers hold the same copies, published at the same moment.
        for (auto* s : {&mirror, &registry}) {
            // The mirror layout is served at the root and the registry layout under static/. Both
            // servers hold both layouts, but the tests only inspect "/DMRIds.dat" at the mirror
            // and "/static/dmrid.dat" at the registry.
            s->put("DMRIds.dat", ids, kPublished);
            s->put("user.csv", users, kPublished);
            s->put("static/dmrid.dat", ids, kPublished);
            s->put("static/user.csv", users, kPublished);
        }
        // The config is rewritten before make_app, the same order configure() follows later, so
        // the app built next gets these server bases.
        dir.write("corvane_config.ini",
                  "[Settings]\nskip_warning = true\n\n[Servers]\nmirror_base = " +
                      mirror.base_url() + "\nregistry_base = " + registry.base_url() + "\n");
        app = make_app();
        login(*app);
        // Clearing after login leaves only this download's values in rec.progress; tests expect
        // its first entry to be 0.
        rec.progress.clear();
    }
    // Tests that call run() twice rely on it returning only once the download button is enabled
    // again, which allows up to 120 s.
    void run() {
        app->download_bm_data();
        EXPECT_TRUE(settle(
            *app, [&] { return app->state().bm_download_button.enabled; },
            std::chrono::seconds(120)));
    }
    std::filesystem::path hb2() { return hotspot().mmdvm() / "hb2"; }
    std::vector<std::string> titles() const {
        std::vector<std::string> t;
        for (const auto& b : rec.boxes) {
            t.push_back(b.title);
        }
        return t;
    }
    std::vector<testing::HttpTestServer::Request> requests_for(const testing::HttpTestServer& s,
                                                               const std::string& path) {
        std::vector<testing::HttpTestServer::Request> out;
        for (const auto& r : s.requests()) {
            if (r.path == path) {
                out.push_back(r);
            }
        }
        return out;
    }
    // Counts notes that begin with "pause before retry", reading them under notes_mutex, which
    // guards notes.
    size_t pauses() {
        std::lock_guard lock(notes_mutex);
        return static_cast<size_t>(std::count_if(
            notes.begin(), notes.end(),
            [](const std::string& n) { return n.rfind("pause before retry", 0) == 0; }));
    }

    // Both sizes exceed the 100000-byte break points the rules use, so a break always falls inside
    // a file, and both stay under the 1 MiB bound set in ABodyWithoutEndIsCutOffAtTheBound.
    const std::string ids = body_of("DMRIds.dat", 300000);
    const std::string users = body_of("user.csv", 500000);
    testing::HttpTestServer mirror;
    testing::HttpTestServer registry;
    std::shared_ptr<Corvane> app;
};

TEST_F(ForeignDownload, BothFilesArriveInHb2FromTheMirror) {
    // The hotspot starts read-only, and its hourly job makes the root read-only again
    // between the two files.
    std::atomic<bool> remounted{false};
    // Fires when the note announcing the mirror attempt for user.csv arrives, which is after
    // DMRIds.dat. It makes the root read-only once, guarded by the atomic flag, so the second
    // upload has to cope with the remount.
    on_note([&](const std::string& note) {
        if (!remounted && note.rfind("attempt " + mirror.base_url() + "/user.csv", 0) == 0) {
            hotspot().set_root_writable(false);
            remounted = true;
        }
    });
    run();
    EXPECT_TRUE(remounted);
    EXPECT_TRUE(read_file(hb2() / "DMRIds.dat") == ids);
    EXPECT_TRUE(read_file(hb2() / "user.csv") == users);
    for (const char* name : {"DMRIds.dat", "user.csv"}) {
        // Each uploaded file must end up mode 0644 and owned by uid 1000.
        struct stat st {};
        ASSERT_EQ(::stat((hb2() / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u) << name;
        EXPECT_EQ(st.st_uid, 1000u) << name;
    }
    EXPECT_EQ(titles(), (std::vector<std::string>{"下载提醒", "成功"}));
    EXPECT_EQ(
        rec.boxes[0].text,
        "感谢Corvane镜像组提供的镜像空间 ，主下载是国内服务器如遇空间维护会自动跳转到备用服务器。");
    EXPECT_EQ(rec.boxes[1].text, "BM数据下载完成！文件已保存到远程设备的/home/mmdvm/hb2/目录。");
    // One request shows the mirror copy arrived on the first try, and the absent range header
    // shows it started from byte 0.
    const auto r = requests_for(mirror, "/DMRIds.dat");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].headers.at("accept"), "application/octet-stream");
    EXPECT_EQ(r[0].headers.at("connection"), "keep-alive");
    EXPECT_EQ(r[0].headers.at("user-agent").rfind("Mozilla/5.0 (Windows NT 10.0; Win64; x64)", 0),
              0u);
    EXPECT_EQ(r[0].headers.count("range"), 0u);
    EXPECT_TRUE(registry.requests().empty());
    // 0; the first file up to 40; 50; the second above 50 up to 90; 100; 100.
    ASSERT_GE(rec.progress.size(), 5u);
    EXPECT_DOUBLE_EQ(rec.progress.front().value, 0);
    std::vector<double> v;
    for (const auto& p : rec.progress) {
        v.push_back(p.value);
    }
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    EXPECT_NE(std::find(v.begin(), v.end(), 50.0), v.end());
    EXPECT_DOUBLE_EQ(v[v.size() - 1], 100);
    EXPECT_DOUBLE_EQ(v[v.size() - 2], 100);
    for (double x : v) {
        EXPECT_TRUE(x <= 40 || x == 50 || (x > 50 && x <= 90) || x == 100) << x;
    }
    // The first value after the initial 0 is labelled with the file being fetched.
    EXPECT_EQ(rec.progress[1].label.rfind("DMRIds.dat ", 0), 0u);
    EXPECT_TRUE(app->current_file.empty());
    EXPECT_EQ(app->state().merge_dual_data_button.text, "双服数据合并⑦ (缺少国服数据)");
}

// The mirror refuses connections and the registry answers 500. Four requests at each server means
// one try plus three retries, matching the box's "3". user.csv still succeeds, so the final box
// lists it as saved.
TEST_F(ForeignDownload, AFileFailingEverywhereGetsEightAttemptsAndOneBox) {
    mirror.set_rules(R"({"/DMRIds.dat": {"refuse": true}})");
    registry.set_rules(R"({"/static/dmrid.dat": {"status": 500}})");
    run();
    EXPECT_EQ(requests_for(mirror, "/DMRIds.dat").size(), 4u);
    EXPECT_EQ(requests_for(registry, "/static/dmrid.dat").size(), 4u);
    EXPECT_EQ(pauses(), 6u);  // three at each source, none before the next source
    // No success after a failure: the run ends with a box that names what was saved.
    EXPECT_EQ(titles(), (std::vector<std::string>{"下载提醒", "下载失败", "失败"}));
    EXPECT_EQ(rec.boxes[2].text,
              "BM数据下载未完成。\n已保存到远程设备的/home/mmdvm/hb2/目录: user.csv\n"
              "未能下载: DMRIds.dat");
    EXPECT_EQ(rec.boxes[1].text,
              "所有镜像地址下载 DMRIds.dat 均失败。\n\n错误诊断:\n- 尝试的镜像地址数量: 2\n"
              "- 每个地址的最大重试次数: 3\n\n网络诊断建议:\n1. 检查您的网络连接是否正常\n"
              "2. 确认防火墙或安全软件未阻止程序访问网络\n3. 如果使用代理，请检查代理设置是否正确\n"
              "4. 可能是服务器临时不可用，请稍后再试\n");
    EXPECT_FALSE(std::filesystem::exists(hb2() / "DMRIds.dat"));
    EXPECT_TRUE(read_file(hb2() / "user.csv") == users);
    EXPECT_TRUE(std::any_of(rec.progress.begin(), rec.progress.end(),
                            [](const auto& p) { return p.value > 50 && p.value < 100; }));
    EXPECT_DOUBLE_EQ(rec.progress.back().value, 100);
    EXPECT_EQ(app->state().merge_dual_data_button.text, "双服数据合并⑦ (缺少国服数据)");
}

TEST_F(ForeignDownload, ACopyBrokenOffAtTheMirrorIsContinuedAtTheRegistryOnlyIfTheSameFile) {
    // A second registry version of at least 310000 bytes, so its length differs from that of ids.
    const std::string other_version = body_of("DMRIds.dat", 310000);
    // In the first pass the registry holds the same bytes. In the second it holds other_version,
    // so continuing the 100000 held bytes from it would mix two files. The registry log is cleared
    // each pass so request counts cover a single run.
    for (const bool same_version : {true, false}) {
        SCOPED_TRACE(same_version ? "same version" : "the registry holds another version");
        rec.boxes.clear();
        registry.clear_log();
        registry.put("static/dmrid.dat", same_version ? ids : other_version, kPublished);
        // The mirror breaks once after 100000 bytes and then answers 500 to every retry, which
        // forces the held part over to the registry.
        mirror.set_rules(
            R"({"/DMRIds.dat": {"break_after": 100000, "times": 1, "then": {"status": 500}}})");
        run();
        const auto r = requests_for(registry, "/static/dmrid.dat");
        ASSERT_EQ(r.size(), same_version ? 1u : 2u);
        EXPECT_EQ(r[0].headers.at("range"), "bytes=100000-");
        if (!same_version) {
            EXPECT_EQ(r[1].headers.count("range"), 0u);  // started afresh
        }
        EXPECT_TRUE(read_file(hb2() / "DMRIds.dat") == (same_version ? ids : other_version));
        EXPECT_EQ(titles(), (std::vector<std::string>{"下载提醒", "成功"}));
    }
}

// m.size() of 4 is the broken first request plus three retries. Each retry still asks for
// bytes=100000-, showing the shifted replies were discarded rather than appended. The registry
// then continues from the same offset.
TEST_F(ForeignDownload, AReplyForOtherBytesThanThoseHeldIsNeverAppended) {
    // After a break at 100000 bytes the mirror's ranges start 777 bytes too far.
    mirror.set_rules(
        R"({"/DMRIds.dat": {"break_after": 100000, "times": 1, "then": {"range_shift": 777}}})");
    run();
    const auto m = requests_for(mirror, "/DMRIds.dat");
    ASSERT_EQ(m.size(), 4u);
    for (size_t i = 1; i < m.size(); ++i) {
        EXPECT_EQ(m[i].headers.at("range"), "bytes=100000-");  // the bytes held stay
    }
    EXPECT_TRUE(logged("服务器返回的范围与已下载的部分不符: bytes 100777-"));
    EXPECT_EQ(requests_for(registry, "/static/dmrid.dat")[0].headers.at("range"), "bytes=100000-");
    EXPECT_TRUE(read_file(hb2() / "DMRIds.dat") == ids);
    EXPECT_EQ(titles(), (std::vector<std::string>{"下载提醒", "成功"}));
}

// The 200 status alone does not make the HTML a file. Because the registry request carries no
// range, none of the page's bytes were kept as a held prefix.
TEST_F(ForeignDownload, AWebPageIsNeverUploaded) {
    // A maintenance page answered with 200: every attempt at the mirror fails, and the
    // registry's copy starts afresh instead of continuing the page.
    mirror.set_rules(R"({"/DMRIds.dat": {"status": 200, "body": "<html>Maintenance</html>"}})");
    run();
    EXPECT_TRUE(logged("DMRIds.dat 不是有效的数据文件（内容是网页(HTML)"));
    const auto r = requests_for(registry, "/static/dmrid.dat");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].headers.count("range"), 0u);
    EXPECT_TRUE(read_file(hb2() / "DMRIds.dat") == ids);
    EXPECT_EQ(titles(), (std::vector<std::string>{"下载提醒", "成功"}));
}

TEST_F(ForeignDownload, ABodyWithoutEndIsCutOffAtTheBound) {
    // The app is rebuilt with a 1 << 20 = 1048576-byte bound. Endless bodies hit it on every
    // attempt: 4 attempts at each of 2 servers gives the 8 notes counted below.
    app =
        make_app(TestHotspot::kPassword, [](CorvaneOptions& o) { o.max_download_bytes = 1 << 20; });
    login(*app);
    mirror.set_rules(R"({"/DMRIds.dat": {"endless": true}})");
    registry.set_rules(R"({"/static/dmrid.dat": {"endless": true}})");
    run();
    std::lock_guard lock(notes_mutex);
    EXPECT_EQ(std::count_if(notes.begin(), notes.end(),
                            [](const std::string& n) {
                                return n.find("下载的内容超过1048576字节，已放弃") !=
                                       std::string::npos;
                            }),
              8);
    EXPECT_EQ(titles(), (std::vector<std::string>{"下载提醒", "下载失败", "失败"}));
    EXPECT_TRUE(read_file(hb2() / "user.csv") == users);
}

TEST_F(ForeignDownload, ALinkCutDuringTheUploadLeavesNoHalfFileUnderItsName) {
    // A 24 << 20 byte body keeps the upload running long enough for the link to be cut
    // mid-transfer.
    const std::string big = body_of("DMRIds.dat", 24 << 20);
    mirror.put("DMRIds.dat", big, kPublished);
    registry.put("static/dmrid.dat", big, kPublished);
    // The link drops while the upload is under way.
    std::thread cutter;
    // Starts the cutter thread once, at the first note that mentions the chown of hb2; joinable()
    // stops a second start. The thread polls the hidden .corvane-part file every millisecond, for
    // at most about 2000 ms, and cuts the links once it passes 1 MiB.
    on_note([&](const std::string& note) {
        if (note.find("chown -R pi-star:pi-star /home/mmdvm/hb2") == std::string::npos ||
            cutter.joinable()) {
            return;
        }
        cutter = std::thread([this] {
            const auto part = hotspot().mmdvm() / "hb2" / ".DMRIds.dat.corvane-part";
            for (int i = 0; i < 2000; ++i) {
                std::error_code ec;
                if (std::filesystem::file_size(part, ec) > (1u << 20)) {
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            hotspot().cut_links();
        });
    });
    run();
    cutter.join();
    // Only dot-prefixed entries may remain, so the interrupted upload never left a partial file
    // under DMRIds.dat.
    for (const auto& entry : std::filesystem::directory_iterator(hb2())) {
        EXPECT_EQ(entry.path().filename().string()[0], '.') << entry.path();
    }
    ASSERT_EQ(titles(), (std::vector<std::string>{"下载提醒", "下载失败", "下载失败", "失败"}));
    // The last failure was the upload: the box says so after its network advice.
    EXPECT_NE(rec.boxes[1].text.find("4. 可能是服务器临时不可用，请稍后再试\n上传文件失败: "),
              std::string::npos)
        << rec.boxes[1].text;
}

// The first part breaks DMRIds.dat at 0 bytes once. Its retry asks bytes=0-, so an empty held copy
// is still resumed by range. user.csv comes with no length and a full reply to any range.
TEST_F(ForeignDownload, RangesMissingLengthsAndServersThatIgnoreRange) {
    // An empty copy left by a first attempt is resumed from byte 0; user.csv comes without
    // any length from a server that ignores Range.
    mirror.set_rules(R"({"/DMRIds.dat": {"break_after": 0, "times": 1},
                         "/user.csv": {"no_length": true, "ignore_range": true}})");
    run();
    const auto r = requests_for(mirror, "/DMRIds.dat");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].headers.at("range"), "bytes=0-");
    EXPECT_TRUE(read_file(hb2() / "DMRIds.dat") == ids);
    EXPECT_TRUE(read_file(hb2() / "user.csv") == users);
    // No progress during a body without a length: nothing between 50 and 100.
    EXPECT_FALSE(std::any_of(rec.progress.begin(), rec.progress.end(),
                             [](const auto& p) { return p.value > 50 && p.value < 100; }));

    // A server that answers a range request with the whole file still gives a correct copy.
    rec.boxes.clear();
    mirror.clear_log();
    // After a break at 50000 bytes, the server answers the resume with the whole file. The copy
    // must equal ids rather than keep 50000 bytes plus a full body.
    mirror.set_rules(R"({"/DMRIds.dat": {"break_after": 50000, "times": 1,
                                         "then": {"ignore_range": true}}})");
    run();
    EXPECT_TRUE(read_file(hb2() / "DMRIds.dat") == ids);
    EXPECT_EQ(requests_for(mirror, "/DMRIds.dat").size(), 2u);
}

TEST_F(ForeignDownload, ABodyShortOrLongOfItsTotalFailsTheSizeTest) {
    // A first attempt breaks off before any byte; the resumed replies then announce a total
    // that their body does not reach (DMRIds.dat) or exceeds (user.csv).
    const size_t id_total = ids.size() + 500;
    const size_t user_total = users.size() - 500;
    mirror.set_rules(R"({"/DMRIds.dat": {"break_after": 0, "times": 1, "then": {"total": )" +
                     std::to_string(id_total) +
                     R"(}}, "/user.csv": {"break_after": 0, "times": 1, "then": {"total": )" +
                     std::to_string(user_total) + "}}}");
    run();
    EXPECT_TRUE(logged("下载不完整: 已下载" + std::to_string(ids.size()) + "字节，预期" +
                       std::to_string(id_total) + "字节"));
    EXPECT_TRUE(logged("字节，预期" + std::to_string(user_total) + "字节"));
    // The next request asks for the bytes after the copy; the server's answer shows another
    // total than the copy began with, so the copy starts afresh and arrives whole.
    const auto r = requests_for(mirror, "/DMRIds.dat");
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[1].headers.at("range"), "bytes=0-");
    EXPECT_EQ(r[2].headers.at("range"), "bytes=" + std::to_string(ids.size()) + "-");
    EXPECT_EQ(r[3].headers.count("range"), 0u);
    EXPECT_TRUE(read_file(hb2() / "DMRIds.dat") == ids);
    EXPECT_TRUE(read_file(hb2() / "user.csv") == users);
    EXPECT_EQ(titles(), (std::vector<std::string>{"下载提醒", "成功"}));
}

// Closing the session before the run gives only a failure box, leaves the button enabled, and
// sends no request to the mirror.
TEST_F(ForeignDownload, ABrokenSessionEndsTheRunWithOneBox) {
    app->ssh()->close();
    run();
    EXPECT_EQ(titles(), (std::vector<std::string>{"下载提醒", "失败"}));
    EXPECT_EQ(rec.boxes[1].text.rfind("BM数据下载失败:\n", 0), 0u) << rec.boxes[1].text;
    EXPECT_TRUE(app->state().bm_download_button.enabled);
    EXPECT_TRUE(mirror.requests().empty());
}

// A self-signed certificate for 127.0.0.1 (key and certificate in one PEM file).
std::string make_certificate(const std::filesystem::path& dir, const std::string& name) {
    // Runs openssl through the shell to write name.key and name.crt, then concatenates both into
    // name.pem, which the TLS server takes. The .crt alone later serves as the ca_bundle. A
    // nonzero exit status fails the test.
    const auto pem = dir / (name + ".pem");
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
        (dir / (name + ".key")).string() + " -out " + (dir / (name + ".crt")).string() +
        " >/dev/null 2>&1 && cat " + (dir / (name + ".key")).string() + " " +
        (dir / (name + ".crt")).string() + " > " + pem.string();
    EXPECT_EQ(std::system(command.c_str()), 0);
    return pem.string();
}

// Mirror 404s push both files to the TLS registry. Without a ca_bundle the handshake fails before
// any HTTP request, so the tls log stays empty and each file gets its own failure box. configure()
// rewrites the config and rebuilds and logs in the app for each setting.
TEST_F(ForeignDownload, TheRegistryOverHttpsIsTrustedOnlyThroughTheCaBundle) {
    const std::string pem = make_certificate(dir.path(), "registry");
    testing::HttpTestServer tls("127.0.0.1", pem);
    tls.put("static/dmrid.dat", ids);
    tls.put("static/user.csv", users);
    mirror.set_rules(R"({"/DMRIds.dat": {"status": 404}, "/user.csv": {"status": 404}})");
    auto configure = [&](const std::string& extra) {
        dir.write("corvane_config.ini",
                  "[Settings]\nskip_warning = true\n\n[Servers]\nmirror_base = " +
                      mirror.base_url() + "\nregistry_base = " + tls.base_url() + "\n" + extra);
        app = make_app();
        login(*app);
        rec.boxes.clear();
    };
    // Untrusted: every attempt at the registry fails the certificate check.
    configure("");
    run();
    EXPECT_EQ(titles(), (std::vector<std::string>{"下载提醒", "下载失败", "下载失败", "失败"}));
    EXPECT_TRUE(tls.requests().empty());
    // Trusted through ca_bundle.
    configure("ca_bundle = " + (dir / "registry.crt").string() + "\n");
    run();
    EXPECT_EQ(titles(), (std::vector<std::string>{"下载提醒", "成功"}));
    EXPECT_TRUE(read_file(hb2() / "DMRIds.dat") == ids);
    EXPECT_TRUE(read_file(hb2() / "user.csv") == users);
}

// Restores an environment variable at the end of a test.
class ScopedEnv {
  public:
    // Keeps the previous value if the variable was set; a null value unsets the variable. name_
    // stores the pointer itself, so the name must outlive the object, as the string literals used
    // here do.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // Restores the saved value, or unsets the variable if it was unset at construction.
    ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(ForeignDownload, HttpsThroughAProxyTakesTheServersOwnReply) {
    const std::string pem = make_certificate(dir.path(), "registry");
    testing::HttpTestServer tls("127.0.0.1", pem);
    tls.put("static/dmrid.dat", ids);
    tls.put("static/user.csv", users);
    testing::ConnectProxy proxy;
    const ScopedEnv https_proxy("https_proxy", proxy.url().c_str());
    const ScopedEnv no_proxy("no_proxy", nullptr);
    const ScopedEnv no_proxy_upper("NO_PROXY", nullptr);
    mirror.set_rules(R"({"/DMRIds.dat": {"status": 404}, "/user.csv": {"status": 404}})");
    dir.write("corvane_config.ini", "[Settings]\nskip_warning = true\n\n[Servers]\nmirror_base = " +
                                        mirror.base_url() + "\nregistry_base = " + tls.base_url() +
                                        "\nca_bundle = " + (dir / "registry.crt").string() + "\n");
    app = make_app();
    login(*app);
    // A 404 page through the proxy is a failed attempt, not the file; a reply broken off is
    // resumed with a 206 that is appended.
    tls.set_rules(R"({"/static/dmrid.dat": {"status": 404, "body": "Not Found"},
                      "/static/user.csv": {"break_after": 100000, "times": 1}})");
    run();
    EXPECT_NE(proxy.requests().find("CONNECT 127.0.0.1:"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(hb2() / "DMRIds.dat"));
    EXPECT_TRUE(read_file(hb2() / "user.csv") == users);
    const auto r = requests_for(tls, "/static/user.csv");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].headers.at("range"), "bytes=100000-");
    EXPECT_EQ(titles(), (std::vector<std::string>{"下载提醒", "下载失败", "失败"}));

    // A body cut short of its length never passes for the whole file.
    rec.boxes.clear();
    // Without "times" the break applies to every request, so user.csv never arrives whole.
    // Replacing the rules lets DMRIds.dat through this time.
    tls.set_rules(R"({"/static/user.csv": {"break_after": 1000}})");
    run();
    EXPECT_TRUE(read_file(hb2() / "DMRIds.dat") == ids);
    EXPECT_FALSE(std::filesystem::exists(hb2() / "user.csv"));
    EXPECT_EQ(titles(), (std::vector<std::string>{"下载提醒", "下载失败", "失败"}));
}

// The password comes from the environment and the config lookup from XDG_CONFIG_HOME. The working
// directory moves to the test dir and is restored afterwards. Exit code 0 and the success line in
// stdout mark the run.
TEST_F(ForeignDownload, TheCommandLineDownloads) {
    ::setenv("CORVANE_PASSWORD", TestHotspot::kPassword, 1);
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::ostringstream out, err;
    EXPECT_EQ(cli::run_cli({"--host", hotspot().ip(), "bm-download"}, out, err), 0) << err.str();
    EXPECT_NE(out.str().find("[成功] BM数据下载完成！"), std::string::npos) << out.str();
    EXPECT_TRUE(read_file(hb2() / "user.csv") == users);
    std::filesystem::current_path(cwd);
    ::unsetenv("CORVANE_PASSWORD");
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace corvane
