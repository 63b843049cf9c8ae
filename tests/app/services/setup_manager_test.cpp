/*
 * Drives a SetupManager through scans, single installs, full installs and retries in a temporary
 * home folder, then compares its component states, status texts, log lines and the programs it ran
 * with fixed expectations. Fake scripts stand in for Python, pip and the analyser, and environment
 * variables choose how they behave; only the last test uses the real programs. The fixture
 * connects to the manager's signals and gathers what they report. Table-driven tests share one
 * fixture across their cases, so each case rebuilds its folders first and clears the records
 * afterwards. Managers are asynchronous, so a test has to wait for a task before it reads the
 * results.
 */
#include "app/services/ProcessAwait.h"
#include "app/services/SetupManager.h"
#include "platform/core/Log.h"
#include "platform/core/Scheduler.h"
#include "tests/fakes/FakeTools.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QSettings>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <functional>

using namespace vellor;
using namespace std::chrono_literals;
using State = SetupManager::State;

namespace {

// Lines "000000000" to "000000499": what the fake pip prints when it fails.
QString failingPipOutput() {
    QString s;
    // The number is padded to nine digits, so with its newline a line is ten characters and the
    // whole text 5000. The last 200 characters are therefore exactly 20 lines, 000000480 to
    // 000000499, which PipInstallers depends on when it cuts the tail.
    for (int i = 0; i < 500; ++i) s += QStringLiteral("%1\n").arg(i, 9, 10, QLatin1Char('0'));
    return s;
}

// Owns everything a manager under test touches: folders, fake programs, clock, captured log and
// signal records. Tests build managers through makeManager(), wait for them with run(), and read
// statuses, calls() and logs. The records belong to the fixture and not to a manager, so two
// managers in one test write into the same lists.
class SetupTest : public ::testing::Test {
public:
    void SetUp() override {
        // The tools folder is deliberately not created here: a test starts as on a first launch,
        // and the cases that need tools put them there themselves.
        QDir().mkpath(systemBin());
        QDir().mkpath(resources());
        test::writeFile(resources() + QStringLiteral("/analyze_sections.py"), "# analysis script\n");
    }

    QString fakesDir() const { return home.path() + QStringLiteral("/fakes"); }
    QString systemBin() const { return home.path() + QStringLiteral("/system-bin"); }
    QString resources() const { return home.path() + QStringLiteral("/resources"); }
    QString toolsDir() const { return home.home() + QStringLiteral("/vellor-tools"); }

    // A manager on the temporary home with one working fake interpreter and
    // the fake system folder as the only search place besides the tools folder.
    std::shared_ptr<SetupManager> makeManager(std::function<void(SetupManager::Config&)> adjust = {}) {
        SetupManager::Config c = SetupManager::Config::forHome(home.home());
        c.interpreters = {fakes.writePython(QStringLiteral("python3"))};
        // Order matters: the tools folder comes first, so a program there wins over one of the
        // same name in the system folder.
        c.searchDirs = {toolsDir() + QStringLiteral("/bin"), systemBin()};
        // The analysis may run on either interpreter. The second entry is what lets it count as
        // installed while the tools folder does not exist.
        c.analysisPythons = {toolsDir() + QStringLiteral("/bin/python3"), systemBin() + QStringLiteral("/python3")};
        c.resourceDir = resources();
        c.dataRoot = home.path() + QStringLiteral("/data-root");
        // Time-outs follow this clock, which moves only when a test advances it, so a slow machine
        // cannot trigger one. The manager keeps a pointer to a fixture member and must be gone
        // before the fixture is.
        c.scheduler = &clock;
        // Runs after the defaults are filled in and before the manager exists, so a test can
        // replace any of them and the manager never sees the old value.
        if (adjust) adjust(c);
        auto m = SetupManager::create(c);
        // The lambda holds the fixture's address and has no context object to cut the connection,
        // so it stays active for as long as the manager lives.
        QObject::connect(m.get(), &SetupManager::statusChanged, [this](const QString& s) { statuses << s; });
        // Captures the raw pointer because a shared_ptr stored in the manager's own connection
        // would keep the manager alive for good, and InstallOutlivesItsWizard could never see it
        // expire.
        QObject::connect(m.get(), &SetupManager::changed, [this, raw = m.get()] {
            // Latches: isRunning() is false again by the time a test can look, so this remembers
            // that it was true at some moment since the last clearRecords().
            if (raw->isRunning()) sawRunning = true;
        });
        return m;
    }

    void run(QCoro::Task<> task) {
        bool done = false;
        task.then([&] { done = true; });
        // The limit is real time, not the manual clock. A fatal assertion leaves only this helper,
        // so after a time-out the failure is recorded but the calling test continues with its next
        // line.
        ASSERT_TRUE(test::waitFor([&] { return done; }, 120s));
    }

    // The recorded calls with the temporary folders written as <tools> and <fakes>.
    QStringList calls() const {
        QStringList out = fakes.calls();
        for (QString& line : out) {
            line.replace(toolsDir(), QStringLiteral("<tools>"));
            line.replace(fakesDir(), QStringLiteral("<fakes>"));
            // The resource folder is shortened as well. The data root is not, so AnalysisCheck
            // replaces that one itself.
            line.replace(resources(), QStringLiteral("<resources>"));
        }
        return out;
    }

    void installFakeSystemTool(const QString& name) {
        fakes::FakeTools::writeScript(systemBin() + QLatin1Char('/') + name, QStringLiteral("echo fake ") + name + "\n");
    }

    // Forgets what was observed but leaves files, environment variables and managers as they are.
    // Calling it between preparation and the step under test makes the later comparisons cover
    // that step alone.
    void clearRecords() {
        statuses.clear();
        fakes.clearCalls();
        logs.clear();
        sawRunning = false;
    }

    // Must stay the first member: the initialiser of fakes uses its path, and members are built in
    // declaration order. Destruction runs the other way, so the folder also outlasts the objects
    // that work inside it.
    test::TempHome home;
    fakes::FakeTools fakes{home.path() + QStringLiteral("/fakes")};
    ManualScheduler clock;
    LogCapture logs{true};
    test::ScopedEnv analyser{"VELLOR_FAKE_ANALYSER", "ok"};
    QStringList statuses;
    bool sawRunning = false;
};

// These texts are compared in full with what the manager emits, so a change of wording there has
// to be made here too.
const QString kSettingUp = QStringLiteral("Setting up Python environment...");
const QString kTorch = QStringLiteral("Installing PyTorch (CPU)... This may take a few minutes.");
const QString kDemucs = QStringLiteral("Installing Demucs (AI stem separation)...");
const QString kAnalysis = QStringLiteral("Checking audio analysis...");
const QString kFFmpeg = QStringLiteral("Setting up FFmpeg...");
const QString kYtdlp = QStringLiteral("Installing yt-dlp (URL downloads)...");
const QString kNoPython = QStringLiteral("Could not set up Python. Install it with: sudo apt-get install python3 python3-venv");

// The interpreter is given as its full path, just as the status shows it, not in the shortened
// form that calls() returns.
QString creating(const QString& interpreter) {
    return QStringLiteral("Creating Python environment with ") + interpreter + QStringLiteral("...");
}

} // namespace

TEST(SetupComponentState, EqualityFollowsCaseAndMessage) {
    using CS = SetupManager::ComponentState;
    EXPECT_EQ(CS::error(QStringLiteral("a")), CS::error(QStringLiteral("a")));
    EXPECT_FALSE(CS::error(QStringLiteral("a")) == CS::error(QStringLiteral("b")));
    for (State s : {State::notInstalled, State::installing, State::installed, State::skipped}) {
        // The extra parentheses are required: braces do not shield a comma from the preprocessor,
        // so without them the macro would see too many arguments.
        EXPECT_FALSE(CS::error(QStringLiteral("a")) == (CS{s, {}}));
        EXPECT_EQ((CS{s, {}}), (CS{s, {}}));
    }
}

TEST_F(SetupTest, FindExecutablePrefersToolsFolderAndFollowsLinks) {
    auto m = makeManager();
    EXPECT_FALSE(m->findExecutable(QStringLiteral("ffmpeg")));
    installFakeSystemTool(QStringLiteral("ffmpeg"));
    EXPECT_EQ(m->findExecutable(QStringLiteral("ffmpeg")), systemBin() + QStringLiteral("/ffmpeg"));
    QDir().mkpath(toolsDir() + QStringLiteral("/bin"));
    QFile::link(systemBin() + QStringLiteral("/ffmpeg"), toolsDir() + QStringLiteral("/bin/ffmpeg"));
    // The answer is the path of the link in the tools folder, not the program it leads to,
    // although both are the same file in the end.
    EXPECT_EQ(m->findExecutable(QStringLiteral("ffmpeg")), toolsDir() + QStringLiteral("/bin/ffmpeg"));
    // A dangling link, a folder and a file that is not executable are not programs.
    QFile::link(systemBin() + QStringLiteral("/gone"), toolsDir() + QStringLiteral("/bin/yt-dlp"));
    // Execute permission is normally set on folders too, so checking that alone would accept this
    // one. With the dangling link in the first search folder and this in the second, neither place
    // offers a yt-dlp.
    QDir().mkpath(systemBin() + QStringLiteral("/yt-dlp"));
    test::writeFile(systemBin() + QStringLiteral("/demucs"), "not executable");
    EXPECT_FALSE(m->findExecutable(QStringLiteral("yt-dlp")));
    EXPECT_FALSE(m->findExecutable(QStringLiteral("demucs")));
}

// Each case arranges files, scans, and compares all five states. Some cases change the
// surroundings and scan again with the same manager, which shows what a repeated scan takes back
// and what it keeps.
TEST_F(SetupTest, CheckExisting) {
    struct Case {
        const char* name;
        std::function<void(SetupTest&)> before;      // before the first scan
        std::function<void(SetupTest&)> between;     // before a second scan (none: one scan)
        // Follows the order of componentIds(): index 0 is Python, 2 the audio analysis and 4
        // yt-dlp, as the cases below show. A new order there shifts the meaning of each list.
        std::array<State, 5> expected;
    };
    const auto withPython = [](SetupTest& t) {
        QDir().mkpath(t.toolsDir() + QStringLiteral("/bin"));
        // QFile::copy refuses to overwrite, so this works only because the loop empties the tools
        // folder before each case.
        QFile::copy(t.fakes.writePython(QStringLiteral("venv-python")), t.toolsDir() + QStringLiteral("/bin/python3"));
    };
    const Case cases[] = {
        {"nothing present", {}, {}, {State::notInstalled, State::notInstalled, State::notInstalled, State::notInstalled, State::notInstalled}},
        {"everything present",
         [&](SetupTest& t) {
             // The interpreter accounts for two of the five states: Python itself, and the
             // analysis, whose check succeeds on it while VELLOR_FAKE_ANALYSER is "ok".
             withPython(t);
             fakes::FakeTools::writeScript(t.toolsDir() + QStringLiteral("/bin/demucs"), QStringLiteral("exit 0\n"));
             fakes::FakeTools::writeScript(t.toolsDir() + QStringLiteral("/bin/yt-dlp"), QStringLiteral("exit 0\n"));
             t.installFakeSystemTool(QStringLiteral("ffmpeg"));
         },
         {},
         {State::installed, State::installed, State::installed, State::installed, State::installed}},
        // The first launch: no tools folder, but the analysis runs on the
        // system's Python.
        {"a working analyser without the tools folder",
         [](SetupTest& t) { QFile::copy(t.fakes.writePython(QStringLiteral("system-python")), t.systemBin() + QStringLiteral("/python3")); },
         {},
         {State::notInstalled, State::notInstalled, State::installed, State::notInstalled, State::notInstalled}},
        {"a failing analyser check takes the analysis back to not installed", withPython,
         [](SetupTest&) { qputenv("VELLOR_FAKE_ANALYSER", "broken"); },
         {State::installed, State::notInstalled, State::notInstalled, State::notInstalled, State::notInstalled}},
        // A yt-dlp of the user's own, named in the settings, is the one downloads use.
        {"the user's own yt-dlp",
         [](SetupTest& t) {
             // The folder "mine" lies outside both search folders, so the scan can reach this
             // program only through the setting written below.
             const QString own = t.systemBin() + QStringLiteral("/../mine/yt-dlp");
             QDir().mkpath(t.systemBin() + QStringLiteral("/../mine"));
             fakes::FakeTools::writeScript(own, QStringLiteral("exit 0\n"));
             QSettings().setValue(QStringLiteral("ytdlpPath"), own);
         },
         {},
         {State::notInstalled, State::notInstalled, State::notInstalled, State::notInstalled, State::installed}},
        {"an interpreter gone later: python keeps its state, the check fails", withPython,
         [](SetupTest& t) { QFile::remove(t.toolsDir() + QStringLiteral("/bin/python3")); },
         {State::installed, State::notInstalled, State::notInstalled, State::notInstalled, State::notInstalled}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(toolsDir()).removeRecursively();
        QDir(systemBin()).removeRecursively();
        QDir().mkpath(systemBin());
        // An earlier case may have set this to "broken" with a plain qputenv, which nothing undoes
        // at the end of that case.
        qputenv("VELLOR_FAKE_ANALYSER", "ok");
        // Created before the case places its files, so the expected states also prove that the
        // manager looks at the disk during the scan and not at construction.
        auto m = makeManager();
        if (c.before) c.before(*this);
        run(m->checkExisting());
        if (c.between) {
            c.between(*this);
            run(m->checkExisting());
        }
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(m->component(SetupManager::componentIds()[i])->state.state, c.expected[i])
                << SetupManager::componentIds()[i].toStdString();
        // A finished scan clears its status text, whereas an install leaves its last step showing,
        // as PipInstallers checks.
        EXPECT_EQ(m->currentStatus(), QString());
        // Looking for tools does not count as starting the setup; only an install sets this flag.
        EXPECT_FALSE(m->hasStarted());
        // Only the first scan is compared: the text appears, then is cleared. Cases that scan
        // twice add further entries after these two.
        EXPECT_EQ(statuses.mid(0, 2), (QStringList{QStringLiteral("Checking installed tools..."), QString()}));
        clearRecords();
        // The setting is stored outside the folders emptied above, so without this line the next
        // case would still find the user's own yt-dlp.
        QSettings().remove(QStringLiteral("ytdlpPath"));
    }
}

// Covers the search for a usable interpreter: candidates are tried in order, one that cannot
// deliver an environment with pip has its folder emptied, and the next gets a fresh start. Python
// ends in error once no candidate is left.
TEST_F(SetupTest, InstallPython) {
    struct Case {
        const char* name;
        QList<std::optional<fakes::PythonOptions>> interpreters; // nullopt: a path with nothing there
        QStringList statuses;                                      // after "Setting up..." (py1, py2 for the fakes)
        QStringList calls;
        QString builtWith; // empty: python ends in error
        bool reset;        // the folder was emptied on the way
    };
    // Going by the cases, the three flags say whether venv leaves an interpreter behind, whether
    // pip comes with it, and whether ensurepip can supply pip afterwards.
    const fakes::PythonOptions noPip{true, false, false};
    const fakes::PythonOptions noEnv{false, false, false};
    const QString py1 = QStringLiteral("<fakes>/py1"), py2 = QStringLiteral("<fakes>/py2");
    const QString venv = QStringLiteral(" -m venv <tools>");
    const QString ensurepip = QStringLiteral("<tools>/bin/python3 -m ensurepip --upgrade");
    // To trace the third case: py1 builds an environment without pip, ensurepip does not help, the
    // folder is emptied, and py2 then builds one that has pip. That gives three calls, three
    // statuses after the first, and reset set to true.
    const Case cases[] = {
        {"environment comes with pip", {fakes::PythonOptions{}}, {creating(py1)}, {py1 + venv}, py1, false},
        {"ensurepip supplies pip",
         {fakes::PythonOptions{true, false, true}},
         {creating(py1), QStringLiteral("Installing pip...")},
         {py1 + venv, ensurepip},
         py1,
         false},
        {"first without pip, second works",
         {noPip, fakes::PythonOptions{}},
         {creating(py1), QStringLiteral("Installing pip..."), creating(py2)},
         {py1 + venv, ensurepip, py2 + venv},
         py2,
         true},
        {"missing interpreter passed over", {std::nullopt, fakes::PythonOptions{}}, {creating(py2)}, {py2 + venv}, py2, false},
        {"venv leaves no interpreter", {noEnv}, {creating(py1)}, {py1 + venv}, QString(), true},
        {"no interpreter at all", {std::nullopt}, {}, {}, QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(toolsDir()).removeRecursively();
        auto m = makeManager([&](SetupManager::Config& config) {
            config.interpreters.clear();
            for (int i = 0; i < c.interpreters.size(); ++i) {
                // Names follow the position in the list, so with a missing first entry the second
                // is still py2, as the expected texts assume.
                const QString name = QStringLiteral("py%1").arg(i + 1);
                config.interpreters << (c.interpreters[i] ? fakes.writePython(name, *c.interpreters[i])
                                                          : fakesDir() + QLatin1Char('/') + name + QStringLiteral("-missing"));
            }
        });
        // Left by an earlier run: gone whenever an interpreter fails.
        test::writeFile(toolsDir() + QStringLiteral("/leftover"), "x");
        run(m->installSingle(QStringLiteral("python")));

        QStringList expectedStatuses{kSettingUp};
        // The copy is needed because replace() changes the string in place and the case is const.
        // Statuses carry real paths, so here the expected text is expanded instead of the observed
        // one being shortened.
        for (const QString& s : c.statuses) expectedStatuses << QString(s).replace(QStringLiteral("<fakes>"), fakesDir());
        EXPECT_EQ(statuses, expectedStatuses);
        EXPECT_EQ(calls(), c.calls);
        EXPECT_TRUE(m->hasStarted());
        // A single install never reports isRunning(); that flag belongs to installAll() and
        // retryFailed().
        EXPECT_FALSE(sawRunning);
        if (!c.builtWith.isEmpty()) {
            EXPECT_EQ(m->python().state.state, State::installed);
            const QString with = QString(c.builtWith).replace(QStringLiteral("<fakes>"), fakesDir());
            EXPECT_TRUE(logs.hasLine("[Setup] ✅ Python venv created with " + with.toStdString()));
            // Holds in the ensurepip case as well: Python counts as installed only with a pip
            // beside it, since the pip installers run this very file.
            EXPECT_TRUE(QFileInfo(toolsDir() + QStringLiteral("/bin/pip3")).isExecutable());
        } else {
            EXPECT_EQ(m->python().state, SetupManager::ComponentState::error(kNoPython));
            EXPECT_TRUE(logs.hasLine("[Setup] ❌ All Python install methods failed"));
        }
        // A missing path is passed over without touching the folder. So "no interpreter at all"
        // ends in error and still keeps the leftover, while "venv leaves no interpreter" loses it.
        EXPECT_EQ(QFileInfo::exists(toolsDir() + QStringLiteral("/leftover")), !c.reset);
        clearRecords();
    }
}

// Starts each case from a freshly installed Python, then installs Demucs or yt-dlp while the fake
// pip succeeds, fails or is absent. States, statuses, calls and the complete log are compared.
TEST_F(SetupTest, PipInstallers) {
    struct Case {
        const char* name;
        QString id;
        // An empty string lets every install succeed. "cpu-torch" fails only the install with the
        // index address, so the plain torch install that follows it can work.
        const char* pipFail;   // $VELLOR_FAKE_PIP_FAIL
        bool satisfied;        // pip answers "already satisfied"
        bool removePip;
        QStringList statuses;
        QStringList calls;
        std::optional<QString> error; // none: installed
        // Compared as a whole, so an empty list means that nothing may be logged. That is the case
        // when pip is missing.
        QStringList logLines;
    };
    const QString pip = QStringLiteral("<tools>/bin/pip3 install ");
    const QString cpuTorch = pip + QStringLiteral("torch torchaudio --index-url https://download.pytorch.org/whl/cpu");
    const QString failed = failingPipOutput();
    // The message shown to the user keeps only the last 200 characters of the output, while the
    // log line keeps all 5000. Both are expected below.
    const QString tail = failed.right(200);
    // Guards the test data itself: a change to the line format or count would move the cut and
    // make the expected messages meaningless.
    ASSERT_TRUE(tail.startsWith(QStringLiteral("000000480\n")));
    const Case cases[] = {
        {"demucs", QStringLiteral("demucs"), "", false, false, {kTorch, kDemucs}, {cpuTorch, pip + "demucs"}, std::nullopt,
         {QStringLiteral("[Setup] ✅ Demucs installed")}},
        {"demucs, torch already satisfied", QStringLiteral("demucs"), "", true, false, {kTorch, kDemucs},
         {cpuTorch, pip + "demucs"}, std::nullopt, {QStringLiteral("[Setup] ✅ Demucs installed")}},
        {"demucs, processor-only torch fails", QStringLiteral("demucs"), "cpu-torch", false, false, {kTorch, kDemucs},
         {cpuTorch, pip + "torch torchaudio", pip + "demucs"}, std::nullopt,
         {QStringLiteral("[Setup] ⚠️ CPU torch failed, trying default torch..."), QStringLiteral("[Setup] ✅ Demucs installed")}},
        {"demucs fails with a long output", QStringLiteral("demucs"), "demucs", false, false, {kTorch, kDemucs},
         {cpuTorch, pip + "demucs"}, QStringLiteral("Installation failed: ") + tail,
         {QStringLiteral("[Setup] ❌ Demucs failed: ") + failed}},
        {"yt-dlp", QStringLiteral("ytdlp"), "", false, false, {kYtdlp}, {pip + "yt-dlp"}, std::nullopt,
         {QStringLiteral("[Setup] ✅ yt-dlp installed")}},
        {"yt-dlp fails", QStringLiteral("ytdlp"), "yt-dlp", false, false, {kYtdlp}, {pip + "yt-dlp"},
         QStringLiteral("Installation failed: ") + tail, {QStringLiteral("[Setup] ❌ yt-dlp failed: ") + failed}},
        {"demucs without pip", QStringLiteral("demucs"), "", false, true, {kTorch}, {}, QStringLiteral("pip not found in venv"), {}},
        {"yt-dlp without pip", QStringLiteral("ytdlp"), "", false, true, {kYtdlp}, {}, QStringLiteral("pip not found in venv"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(toolsDir()).removeRecursively();
        auto m = makeManager();
        run(m->installSingle(QStringLiteral("python")));
        ASSERT_EQ(m->python().state.state, State::installed);
        // Removed only after Python reached installed, so the state says installed while the file
        // is gone. The installer has to notice this by itself, which it does after announcing its
        // first step and before running anything.
        if (c.removePip) QFile::remove(toolsDir() + QStringLiteral("/bin/pip3"));
        test::ScopedEnv fail("VELLOR_FAKE_PIP_FAIL", c.pipFail);
        test::ScopedEnv satisfied("VELLOR_FAKE_PIP_SATISFIED", c.satisfied ? "1" : nullptr);
        // Drops the statuses, calls and log lines of the Python setup, so the lists below describe
        // only the install under test.
        clearRecords();

        run(m->installSingle(c.id));
        const SetupManager::Component& comp = *m->component(c.id);
        if (c.error) EXPECT_EQ(comp.state, SetupManager::ComponentState::error(*c.error));
        else EXPECT_EQ(comp.state.state, State::installed);
        EXPECT_EQ(statuses, c.statuses);
        // The last step stays on display after success and after failure alike.
        EXPECT_EQ(m->currentStatus(), c.statuses.back());
        EXPECT_EQ(calls(), c.calls);
        QStringList logged;
        for (const auto& l : logs.lines()) logged << QString::fromStdString(l);
        EXPECT_EQ(logged, c.logLines);
        clearRecords();
    }
}

// Follows the analysis step: find the script, run its check, and only then copy it to the tools
// folder. The resource folder is preferred, and the data root serves when the script is not there.
TEST_F(SetupTest, AnalysisCheck) {
    struct Case {
        const char* name;
        const char* analyser;
        bool resourceScript;  // the script is in the resource folder
        bool dataRootScript;  // ... or only in the data root
        bool copyPresent;     // a copy already in the tools folder
        std::optional<QString> error;
        QStringList logLines;
        // The folder whose script is handed to the interpreter, in shortened form. Empty means
        // that no process may start.
        QString probedScript;
    };
    const QString ready = QStringLiteral("[Setup] ✅ Audio analysis ready");
    const QString copied = QStringLiteral("[Setup] Copied analyze_sections.py to vellor-tools");
    // The fake analyser's complaint ends with the value of VELLOR_FAKE_ANALYSER, here "no
    // analyser".
    const QString checkFailed = QStringLiteral("analyser check failed: no analyser\n");
    const Case cases[] = {
        {"analyser works", "ok", true, false, false, std::nullopt, {copied, ready}, QStringLiteral("<resources>")},
        {"copy already there", "ok", true, false, true, std::nullopt, {ready}, QStringLiteral("<resources>")},
        {"analyser fails", "no analyser", true, false, false, QStringLiteral("Installation failed: ") + checkFailed,
         {QStringLiteral("[Setup] ❌ Audio analysis failed: ") + checkFailed}, QStringLiteral("<resources>")},
        {"script found in the data root", "ok", false, true, false, std::nullopt, {ready},
         QStringLiteral("<data-root>")},
        {"no script anywhere", "ok", false, false, false,
         QStringLiteral("Installation failed: analyze_sections.py not found"),
         {QStringLiteral("[Setup] ❌ Audio analysis failed: analyze_sections.py not found")}, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(toolsDir()).removeRecursively();
        // Also removes the script that SetUp() wrote, so each case decides by its two flags where
        // a script exists.
        QDir(resources()).removeRecursively();
        QDir(home.path() + QStringLiteral("/data-root")).removeRecursively();
        if (c.resourceScript) test::writeFile(resources() + QStringLiteral("/analyze_sections.py"), "# resource\n");
        if (c.dataRootScript)
            test::writeFile(home.path() + QStringLiteral("/data-root/analyze_sections.py"), "# data root\n");
        auto m = makeManager();
        run(m->installSingle(QStringLiteral("python")));
        if (c.copyPresent) test::writeFile(toolsDir() + QStringLiteral("/analyze_sections.py"), "# older copy\n");
        // Applies to the same variable as the fixture member of this name, which it hides for the
        // rest of the loop body.
        test::ScopedEnv analyser("VELLOR_FAKE_ANALYSER", c.analyser);
        clearRecords();

        run(m->installSingle(QStringLiteral("librosa")));
        if (c.error) EXPECT_EQ(m->librosa().state, SetupManager::ComponentState::error(*c.error));
        else EXPECT_EQ(m->librosa().state.state, State::installed);
        EXPECT_EQ(statuses, QStringList{kAnalysis});
        QStringList logged;
        for (const auto& l : logs.lines()) logged << QString::fromStdString(l);
        EXPECT_EQ(logged, c.logLines);
        // Never pip: only the analyser's own check runs.
        QStringList expectedCalls;
        if (!c.probedScript.isEmpty())
            expectedCalls << QStringLiteral("<tools>/bin/python3 %1/analyze_sections.py --check").arg(c.probedScript);
        QStringList got = calls();
        for (QString& l : got) l.replace(home.path() + QStringLiteral("/data-root"), QStringLiteral("<data-root>"));
        EXPECT_EQ(got, expectedCalls);
        const QByteArray copy = test::readFile(toolsDir() + QStringLiteral("/analyze_sections.py"));
        // A copy already there is never overwritten. A new one appears only when the check passed
        // and the script came from the resource folder; a failed check or a script from the data
        // root leaves none, which reads here as an empty array.
        if (c.copyPresent) EXPECT_EQ(copy, "# older copy\n");
        else EXPECT_EQ(copy, (!c.error && c.resourceScript) ? QByteArray("# resource\n") : QByteArray());
        clearRecords();
    }
}

// Installing FFmpeg means linking a program that is already on the machine into the tools folder,
// with the matching ffprobe beside it. The cases differ in where the two programs lie.
TEST_F(SetupTest, InstallFFmpeg) {
    const QString bin = toolsDir() + QStringLiteral("/bin");
    struct Case {
        const char* name;
        std::function<void(SetupTest&)> before;
        QString used;        // the FFmpeg reported ("" : none)
        QString ffmpegLink;  // where bin/ffmpeg points ("" : a plain file or nothing)
        QString ffprobeLink; // where bin/ffprobe points
    };
    // Not a search folder, so programs here are reachable only through the link placed in the
    // system folder.
    const QString other = home.path() + QStringLiteral("/elsewhere");
    const Case cases[] = {
        {"system FFmpeg linked with its ffprobe",
         [](SetupTest& t) {
             t.installFakeSystemTool(QStringLiteral("ffmpeg"));
             t.installFakeSystemTool(QStringLiteral("ffprobe"));
         },
         systemBin() + QStringLiteral("/ffmpeg"), systemBin() + QStringLiteral("/ffmpeg"),
         systemBin() + QStringLiteral("/ffprobe")},
        {"ffprobe beside the program the found one resolves to",
         [&](SetupTest& t) {
             fakes::FakeTools::writeScript(other + QStringLiteral("/ffmpeg"), QStringLiteral("exit 0\n"));
             fakes::FakeTools::writeScript(other + QStringLiteral("/ffprobe"), QStringLiteral("exit 0\n"));
             // The found path is itself a link. The tools folder gets a link to that path,
             // unresolved, but ffprobe has to be looked for beside the real program because the
             // system folder holds none.
             QFile::link(other + QStringLiteral("/ffmpeg"), t.systemBin() + QStringLiteral("/ffmpeg"));
         },
         systemBin() + QStringLiteral("/ffmpeg"), systemBin() + QStringLiteral("/ffmpeg"),
         other + QStringLiteral("/ffprobe")},
        {"FFmpeg already in the tools folder is left as it is",
         [&](SetupTest&) { fakes::FakeTools::writeScript(bin + QStringLiteral("/ffmpeg"), QStringLiteral("exit 0\n")); },
         bin + QStringLiteral("/ffmpeg"), QString(), QString()},
        {"no FFmpeg", {}, QString(), QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(toolsDir()).removeRecursively();
        QDir(systemBin()).removeRecursively();
        QDir(other).removeRecursively();
        // Made by hand because no Python setup runs here to create it.
        QDir().mkpath(bin);
        QDir().mkpath(systemBin());
        auto m = makeManager();
        if (c.before) c.before(*this);
        run(m->installSingle(QStringLiteral("ffmpeg")));
        EXPECT_EQ(statuses, QStringList{kFFmpeg});
        if (c.used.isEmpty()) {
            EXPECT_EQ(m->ffmpeg().state, SetupManager::ComponentState::error(
                                             QStringLiteral("FFmpeg not found. Install it with: sudo apt-get install ffmpeg")));
            // The failure is reported through the component's state alone.
            EXPECT_TRUE(logs.lines().empty());
        } else {
            EXPECT_EQ(m->ffmpeg().state.state, State::installed);
            EXPECT_TRUE(logs.hasLine("[Setup] ✅ Using existing FFmpeg: " + c.used.toStdString()));
            EXPECT_TRUE(QFileInfo(bin + QStringLiteral("/ffmpeg")).isExecutable());
        }
        // symLinkTarget() follows one step only and is empty for a plain file or a missing one. So
        // it returns the path in the system folder even where that is a link too, and an empty
        // string shows that an existing program was not replaced by a link.
        EXPECT_EQ(QFileInfo(bin + QStringLiteral("/ffmpeg")).symLinkTarget(), c.ffmpegLink);
        EXPECT_EQ(QFileInfo(bin + QStringLiteral("/ffprobe")).symLinkTarget(), c.ffprobeLink);
        // FFmpeg needs neither Python nor pip, so this install must not set up an environment on
        // the way.
        EXPECT_TRUE(calls().isEmpty());
        clearRecords();
    }
}

TEST_F(SetupTest, InstallAllAndFlags) {
    struct Case {
        const char* name;
        const char* pipFail;
        // The second case tells the flags apart: yt-dlp is not part of the core, so its failure
        // clears allComplete() and raises hasErrors() but leaves coreComplete() true.
        bool allComplete, coreComplete, hasErrors;
    };
    const Case cases[] = {
        {"everything installs", "", true, true, false},
        {"yt-dlp fails", "yt-dlp", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(toolsDir()).removeRecursively();
        installFakeSystemTool(QStringLiteral("ffmpeg"));
        test::ScopedEnv fail("VELLOR_FAKE_PIP_FAIL", c.pipFail);
        auto m = makeManager();
        run(m->installAll());
        // Fixes the order of the steps: Python, Demucs with its torch, analysis, FFmpeg, yt-dlp.
        // Both cases show the same texts because a failure does not change the status.
        EXPECT_EQ(statuses, (QStringList{kSettingUp, creating(fakesDir() + QStringLiteral("/python3")), kTorch, kDemucs,
                                         kAnalysis, kFFmpeg, kYtdlp}));
        // Python is set up once, by its own step.
        EXPECT_EQ(calls().filter(QStringLiteral(" -m venv ")).size(), 1);
        EXPECT_TRUE(m->hasStarted());
        EXPECT_TRUE(sawRunning);
        EXPECT_FALSE(m->isRunning());
        EXPECT_EQ(m->allComplete(), c.allComplete);
        EXPECT_EQ(m->coreComplete(), c.coreComplete);
        EXPECT_EQ(m->hasErrors(), c.hasErrors);
        clearRecords();
    }
}

TEST_F(SetupTest, InstallAllWhenEverythingIsPresentRunsNothing) {
    {
        // This manager goes away at the end of the block; only the files it installed remain. The
        // second one has to learn about them from the disk.
        auto first = makeManager();
        installFakeSystemTool(QStringLiteral("ffmpeg"));
        run(first->installAll());
    }
    clearRecords();
    auto m = makeManager();
    // Needed before installAll(): a new manager holds every component as not installed until it
    // has scanned.
    run(m->checkExisting());
    // The scan runs the analyser's check, and that call must not count against the install that
    // follows.
    fakes.clearCalls();
    run(m->installAll());
    EXPECT_TRUE(calls().isEmpty());
    EXPECT_TRUE(m->hasStarted());
    // The running state is announced even when there is nothing to install, so a listener sees a
    // beginning and an end.
    EXPECT_TRUE(sawRunning);
    EXPECT_FALSE(m->isRunning());
    EXPECT_EQ(m->currentStatus(), QString());
    EXPECT_TRUE(m->allComplete());
}

TEST_F(SetupTest, InstallAllWithPythonFailing) {
    installFakeSystemTool(QStringLiteral("ffmpeg"));
    auto m = makeManager([&](SetupManager::Config& c) {
        // This interpreter exists and runs, but its venv call leaves no interpreter behind, so
        // each attempt to set up Python fails.
        c.interpreters = {fakes.writePython(QStringLiteral("broken"), {false, false, false})};
    });
    run(m->installAll());
    // Its own step, then once more before each of Demucs, the analysis and yt-dlp.
    EXPECT_EQ(statuses.filter(kSettingUp).size(), 4);
    EXPECT_EQ(m->python().state, SetupManager::ComponentState::error(kNoPython));
    EXPECT_EQ(m->demucs().state, SetupManager::ComponentState::error(QStringLiteral("pip not found in venv")));
    // Later steps are not cancelled when Python fails: each tries, and ends with an error of its
    // own.
    EXPECT_EQ(m->ytdlp().state, SetupManager::ComponentState::error(QStringLiteral("pip not found in venv")));
    EXPECT_EQ(m->librosa().state.state, State::error);
    // The analysis does not ask for pip. It reports that neither of its possible interpreters
    // exists, so its text differs from that of the Python row.
    EXPECT_EQ(m->librosa().state.message,
              QStringLiteral("Installation failed: Python 3 not found. Install it with: sudo apt-get install python3"));
    // FFmpeg does not depend on Python and succeeds in the middle of the failing steps.
    EXPECT_EQ(m->ffmpeg().state.state, State::installed);
    EXPECT_FALSE(m->coreComplete());
    EXPECT_TRUE(m->hasErrors());
}

TEST_F(SetupTest, RetryFailedAndSingleInstalls) {
    auto m = makeManager();
    // Nothing in error: nothing runs, hasStarted keeps its value.
    run(m->retryFailed());
    EXPECT_TRUE(sawRunning);
    EXPECT_FALSE(m->isRunning());
    EXPECT_FALSE(m->hasStarted());
    EXPECT_TRUE(statuses.isEmpty());

    // No FFmpeg exists yet, so this puts exactly one component into error for the retry below.
    run(m->installSingle(QStringLiteral("ffmpeg")));
    ASSERT_EQ(m->ffmpeg().state.state, State::error);
    run(m->installSingle(QStringLiteral("python")));
    ASSERT_EQ(m->python().state.state, State::installed);
    // The program appears only now, after the failure, which is what gives the retry a different
    // outcome.
    installFakeSystemTool(QStringLiteral("ffmpeg"));
    // Demucs, the analysis and yt-dlp are still not installed at this point. A retry must leave
    // them alone, because not installed is not an error.
    clearRecords();

    // Only FFmpeg was in error: only its installer runs.
    run(m->retryFailed());
    EXPECT_EQ(statuses, QStringList{kFFmpeg});
    EXPECT_EQ(m->ffmpeg().state.state, State::installed);
    EXPECT_TRUE(calls().isEmpty());
    clearRecords();

    // With Python installed, the analysis row runs only its check.
    run(m->installSingle(QStringLiteral("librosa")));
    EXPECT_EQ(statuses, QStringList{kAnalysis});
    EXPECT_EQ(calls(), QStringList{QStringLiteral("<tools>/bin/python3 <resources>/analyze_sections.py --check")});
    clearRecords();

    auto fresh = makeManager();
    // An id that names no component still marks the setup as started, but runs nothing and shows
    // no status.
    run(fresh->installSingle(QStringLiteral("unknown")));
    EXPECT_TRUE(fresh->hasStarted());
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_TRUE(calls().isEmpty());
    // Python and FFmpeg are in this home by now, yet the new manager still reports them as not
    // installed, because it has not scanned.
    for (const QString& id : SetupManager::componentIds()) EXPECT_EQ(fresh->component(id)->state.state, State::notInstalled);
}

// When an interpreter fails, the folder is emptied: what was installed in it
// is tested again, and what is gone is no longer shown as installed.
TEST_F(SetupTest, ResetTakesBackWhatItRemoved) {
    // Tools left by an earlier setup whose Python is gone.
    fakes::FakeTools::writeScript(toolsDir() + QStringLiteral("/bin/demucs"), QStringLiteral("exit 0\n"));
    fakes::FakeTools::writeScript(toolsDir() + QStringLiteral("/bin/yt-dlp"), QStringLiteral("exit 0\n"));
    installFakeSystemTool(QStringLiteral("ffmpeg"));
    auto m = makeManager([&](SetupManager::Config& c) {
        // The first interpreter fails and causes the folder to be emptied; the second one then
        // succeeds. Python therefore ends as installed although the other tools were lost on the
        // way.
        c.interpreters = {fakes.writePython(QStringLiteral("no-env"), {false, false, false}),
                          fakes.writePython(QStringLiteral("good"))};
    });
    // Brings the states to installed first. Without this scan they would be not installed all
    // along, and the checks after the reset would prove nothing.
    run(m->checkExisting());
    ASSERT_EQ(m->demucs().state.state, State::installed);
    ASSERT_EQ(m->ytdlp().state.state, State::installed);

    run(m->installSingle(QStringLiteral("python")));
    EXPECT_EQ(m->python().state.state, State::installed);
    EXPECT_EQ(m->demucs().state.state, State::notInstalled);
    EXPECT_EQ(m->ytdlp().state.state, State::notInstalled);
    EXPECT_EQ(m->ffmpeg().state.state, State::installed); // found outside the tools folder
    EXPECT_FALSE(m->allComplete());
}

TEST_F(SetupTest, RowInstallWaitsForInstallAll) {
    installFakeSystemTool(QStringLiteral("ffmpeg"));
    auto m = makeManager();
    bool allDone = false, rowDone = false;
    bool rowBeforeAll = false;
    // Both installs are started without returning to the event loop in between, so the second
    // request arrives while the first is still under way and has to queue.
    m->installAll().then([&] { allDone = true; });
    m->installSingle(QStringLiteral("demucs")).then([&] {
        // Records the order at the moment the row install ends; afterwards both flags are true and
        // the order can no longer be told.
        rowBeforeAll = !allDone;
        rowDone = true;
    });
    ASSERT_TRUE(test::waitFor([&] { return allDone && rowDone; }, 120s));
    EXPECT_FALSE(rowBeforeAll);
    const QStringList all = calls();
    // Keeps the start position passed to mid() from becoming negative.
    ASSERT_GE(all.size(), 3);
    // The yt-dlp install closes the full run, and the two Demucs calls belong to the row. They run
    // although Demucs is already installed by then: asking for a single row installs it again,
    // whereas installAll() skips what is present.
    EXPECT_EQ(all.mid(all.size() - 3),
              (QStringList{QStringLiteral("<tools>/bin/pip3 install yt-dlp"),
                           QStringLiteral("<tools>/bin/pip3 install torch torchaudio --index-url https://download.pytorch.org/whl/cpu"),
                           QStringLiteral("<tools>/bin/pip3 install demucs")}));
    // No Python status lies between the two installs, because the row finds the environment ready.
    EXPECT_EQ(statuses.mid(statuses.size() - 3), (QStringList{kYtdlp, kTorch, kDemucs}));
}

// Closing the wizard drops its manager: the install goes on to its end, and a
// wizard opened meanwhile sees the outcome once it is done.
TEST_F(SetupTest, InstallOutlivesItsWizard) {
    installFakeSystemTool(QStringLiteral("ffmpeg"));
    auto m = makeManager();
    std::weak_ptr<SetupManager> watch = m;
    // The returned task is dropped. A QCoro coroutine starts at once, so the install is already
    // under way when the last outside reference to the manager goes.
    m->installAll();
    m.reset();
    // With no reference left in the test, only the running install can be keeping the manager
    // alive.
    EXPECT_FALSE(watch.expired());

    auto reopened = makeManager();
    bool checked = false;
    // This scan belongs to another manager, yet it waits for the first one's install. The queue is
    // thus shared between managers and not kept in each.
    reopened->checkExisting().then([&] { checked = true; });
    ASSERT_TRUE(test::waitFor([&] { return checked; }, 120s));
    // yt-dlp is the last step, so this line shows that the abandoned install ran through to its
    // end before the scan answered.
    EXPECT_TRUE(logs.hasLine("[Setup] ✅ yt-dlp installed"));
    EXPECT_TRUE(reopened->allComplete());
    // The first manager still points to the fixture's clock and reports into its lists, so it
    // should be gone before the fixture is destroyed.
    EXPECT_TRUE(test::waitFor([&] { return watch.expired(); }, 30s));
}

TEST_F(SetupTest, TimedOutInstallIsJudgedByItsTest) {
    auto m = makeManager();
    run(m->installSingle(QStringLiteral("python")));
    test::ScopedEnv hang("VELLOR_FAKE_PIP_HANG", "yt-dlp");
    bool done = false;
    m->installSingle(QStringLiteral("ytdlp")).then([&] { done = true; });
    // The clock may move only once pip has been started: minutes that pass before the time-out is
    // set would not count towards it.
    ASSERT_TRUE(test::waitFor([&] { return calls().contains(QStringLiteral("<tools>/bin/pip3 install yt-dlp")); }, 30s));
    clock.advance(59min);
    // Gives an install that ended too early the chance to report itself, so the check below means
    // something.
    test::pumpEvents(20ms);
    EXPECT_FALSE(done);
    // Brings the total to 59 + 1 = 60 minutes, the point where the hanging pip is given up.
    clock.advance(1min);
    ASSERT_TRUE(test::waitFor([&] { return done; }, 30s));
    // There is no separate time-out text: the message is the output received so far. Its 18
    // characters are below the 200 limit, so it appears whole.
    EXPECT_EQ(m->ytdlp().state,
              SetupManager::ComponentState::error(QStringLiteral("Installation failed: Collecting yt-dlp\n")));
}

TEST_F(SetupTest, CheckPythonPackage) {
    auto m = makeManager();
    bool result = true;
    auto check = [&](const QString& package) {
        // Stays empty until the callback runs, which keeps "no answer yet" apart from an answer of
        // false.
        std::optional<bool> got;
        m->checkPythonPackage(package).then([&](bool ok) { got = ok; });
        EXPECT_TRUE(test::waitFor([&] { return got.has_value(); }, 30s));
        return got.value_or(false);
    };
    // A list, separated by spaces, of the modules that the fake interpreter can import.
    test::ScopedEnv modules("VELLOR_FAKE_MODULES", "numpy demucs.api");
    EXPECT_FALSE(check(QStringLiteral("numpy"))); // no interpreter yet: nothing runs
    EXPECT_TRUE(calls().isEmpty());
    run(m->installSingle(QStringLiteral("python")));
    fakes.clearCalls();

    struct Case {
        QString package;
        bool imports;
        // Whether an interpreter may be started at all. Names with characters beyond those of a
        // dotted module name, and the empty name, are answered with false and no call.
        bool runs;
    };
    const Case cases[] = {
        {QStringLiteral("numpy"), true, true},
        {QStringLiteral("demucs.api"), true, true},
        {QStringLiteral("tokenizers"), false, true}, // its traceback mentions "tokenizers": not a success
        {QStringLiteral("os; import shutil"), false, false},
        {QStringLiteral("x')\nprint('ok"), false, false},
        {QString(), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.package.toStdString());
        result = check(c.package);
        EXPECT_EQ(result, c.imports);
        // Relies on the record being cleared after the setup above and after each case, so the
        // count covers one check.
        EXPECT_EQ(calls().size(), c.runs ? 1 : 0);
        fakes.clearCalls();
    }
}

// The real interpreter, offline: an environment with pip in a temporary home.
// And the real FFmpeg and ffprobe, linked into it.
TEST_F(SetupTest, RealPythonAndFFmpeg) {
    if (!QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable() ||
        !QFileInfo(QStringLiteral("/usr/bin/ffmpeg")).isExecutable())
        GTEST_SKIP() << "needs python3, python3-venv and ffmpeg (scripts/install-deps)";
    // Built directly from the standard settings, not through makeManager(): real search folders
    // and real time apply, and the fixture's status list stays empty.
    auto m = SetupManager::create(SetupManager::Config::forHome(home.home()));
    run(m->installSingle(QStringLiteral("python")));
    ASSERT_EQ(m->python().state.state, State::installed) << m->python().state.message.toStdString();
    EXPECT_TRUE(QFileInfo(toolsDir() + QStringLiteral("/bin/pip3")).isExecutable());
    // Shows that the standard settings use this interpreter, the same one the skip condition above
    // looks for.
    EXPECT_TRUE(logs.hasLine("[Setup] ✅ Python venv created with /usr/bin/python3"));

    run(m->installSingle(QStringLiteral("ffmpeg")));
    ASSERT_EQ(m->ffmpeg().state.state, State::installed);
    EXPECT_EQ(QFileInfo(toolsDir() + QStringLiteral("/bin/ffmpeg")).symLinkTarget(), QStringLiteral("/usr/bin/ffmpeg"));
    std::optional<ProcessResult> probe;
    // Starts ffprobe through the tools folder, which proves that the link made by the install
    // leads to a program that runs.
    runProcessAsync(ProcessRequest(toolsDir() + QStringLiteral("/bin/ffprobe"), {QStringLiteral("-version")}))
        .then([&](ProcessResult r) { probe = std::move(r); });
    ASSERT_TRUE(test::waitFor([&] { return probe.has_value(); }, 60s));
    EXPECT_TRUE(probe->succeeded());
    EXPECT_TRUE(probe->stdoutText().startsWith(QStringLiteral("ffprobe version")));
}
