// The setup wizard over a real tools installer driven by fake tools, its
// start-up rule, the acknowledgements sheet and the walkthrough page.
#include "app/library/Licenses.h"
#include "app/library/SetupWizardModel.h"
#include "app/library/WalkthroughPage.h"
#include "app/ui/Palette.h"
#include "tests/app/library/LibraryRig.h"
#include "tests/fakes/FakeTools.h"

#include <QQmlContext>
#include <QSettings>
#include <QSignalSpy>

namespace vellor::library::test {
namespace {

using namespace std::chrono_literals;

// Tests what a new user meets: the setup wizard, the acknowledgements and the walkthrough page.
// The wizard tests prepare a temporary home with fake tools, hand the installer's configuration to
// the wizard's model, start the application and only then show the wizard, whose check on opening
// looks at what was prepared. Child processes run in real time while time-outs follow the
// hand-driven clock, so tests wait for a state and never for a duration. The results are read from
// the cards, the footer and the saved setting. The wording of failures and the footer's rule are
// also tested as plain functions.
class SetupWizardTest : public LibraryRig {
protected:
    // The saved flag is cleared so that a setup finished in an earlier test cannot pass for one
    // finished here. The tool and resource folders have to exist before tests write into them.
    void SetUp() override {
        LibraryRig::SetUp();
        QSettings().remove(QLatin1String(SetupWizardModel::kSetupCompleteKey));
        QDir().mkpath(systemBin());
        QDir().mkpath(resources());
        writeFile(resources() + QStringLiteral("/analyze_sections.py"), "# analysis script\n");
    }
    // The configuration is shared by all wizard models and points to this fixture's clock, so it
    // has to be dropped before the fixture goes away.
    void TearDown() override {
        SetupWizardModel::setManagerConfig(std::nullopt);
        LibraryRig::TearDown();
    }

    QString base() const { return scratch.path(); }
    QString tools() const { return home.home() + QStringLiteral("/vellor-tools"); }
    QString systemBin() const { return base() + QStringLiteral("/system-bin"); }
    QString resources() const { return base() + QStringLiteral("/resources"); }

    // The wizard's managers work on the temporary home with the fakes.
    void useFakes(bool pythonWorks = true) {
        SetupManager::Config c = SetupManager::Config::forHome(home.home());
        // A path where no file exists plays the machine without Python.
        c.interpreters = {pythonWorks ? fakes.writePython(QStringLiteral("python3"))
                                      : base() + QStringLiteral("/no-python3")};
        // The tools folder comes before the system's in both lists, so a tool the wizard installed
        // is looked for ahead of one from the system.
        c.searchDirs = {tools() + QStringLiteral("/bin"), systemBin()};
        c.analysisPythons = {tools() + QStringLiteral("/bin/python3"), systemBin() + QStringLiteral("/python3")};
        c.resourceDir = resources();
        c.dataRoot = base() + QStringLiteral("/data-root");
        // These five seconds pass on the hand-driven clock, so an install can time out only when a
        // test advances it, however slow the machine is.
        c.pipTimeout = 5s;
        c.scheduler = &clock;
        SetupWizardModel::setManagerConfig(c);
    }
    void systemTool(const QString& name) {
        fakes::FakeTools::writeScript(systemBin() + QLatin1Char('/') + name, QStringLiteral("echo ") + name + "\n");
    }
    // A tools folder as a finished install leaves it.
    void installedTools() {
        // Has to run before the wizard is shown, because the check on opening decides what counts
        // as installed.
        QDir().mkpath(tools() + QStringLiteral("/bin"));
        QFile::copy(fakes.writePython(QStringLiteral("venv-python3")), tools() + QStringLiteral("/bin/python3"));
        QFile::copy(fakes.pipSource(), tools() + QStringLiteral("/bin/pip3"));
        fakes::FakeTools::writeScript(tools() + QStringLiteral("/bin/demucs"), QStringLiteral("exit 0\n"));
    }

    // Reports a missing model as a failure and returns null, so callers can use the result at once
    // in the normal case. A second call shows a new wizard with a model of its own.
    SetupWizardModel* showWizard() {
        auto* root = show("SetupWizardView", {560, 580});
        auto* m = root ? qobject_cast<SetupWizardModel*>(qvariant_cast<QObject*>(root->property("model"))) : nullptr;
        EXPECT_TRUE(m);
        return m;
    }
    // Lets the manager's children run until `done` holds.
    bool until(const std::function<bool()>& done) { return waitFor(done, 60s); }
    // The manager is tested too, since the model may not have one yet. Looking at the cards before
    // this holds could show them as they were before the check on opening.
    bool idle(SetupWizardModel* m) {
        return until([&] { return !m->busy() && m->manager() && m->manager()->currentStatus().isEmpty(); });
    }
    // Returns a copy as it is now, so a test has to ask again after a change. An unknown id is
    // reported and gives an empty card, which lets the test go on to its own comparisons.
    SetupCard card(SetupWizardModel* m, const char* id) {
        for (const QVariant& v : m->cards())
            if (v.value<SetupCard>().id == QLatin1String(id)) return v.value<SetupCard>();
        ADD_FAILURE() << id;
        return {};
    }
    // The footer as the user sees it: status line, then the visible buttons.
    QStringList footer() {
        // The buttons are asked for in a fixed order, so the expected lists follow this order and
        // not the layout. Hidden buttons are left out, and the status line stays in front even
        // when it is empty.
        QStringList out{text(find("footerStatusText"))};
        for (const char* name : {"skipSetup", "installAll", "retryFailed", "finishSetup"})
            if (QQuickItem* b = find(name); b && b->isVisible()) out << text(b);
        return out;
    }
    // A setting that was never written reads as false.
    static bool completeSetting() { return QSettings().value(QLatin1String(SetupWizardModel::kSetupCompleteKey)).toBool(); }

    // Built from the scratch folder, which belongs to the base class and so exists before this
    // member is set up.
    fakes::FakeTools fakes{scratch.path() + QStringLiteral("/fakes")};
};

const QString kIssues = QStringLiteral("Some components had issues \u2014 you can retry or skip");

TEST_F(SetupWizardTest, EveryToolPresentOffersGetStartedWhichRecordsTheSetup) {
    // The variable decides how the fake analyser answers, so it is set before the wizard opens and
    // runs its check.
    ScopedEnv analyser("VELLOR_FAKE_ANALYSER", "ok");
    installedTools();
    systemTool("ffmpeg");
    systemTool("yt-dlp");
    useFakes();
    start();
    SetupWizardModel* m = showWizard();
    // Nothing has been clicked: the check on opening alone has to find all five tools and lead to
    // this state.
    ASSERT_TRUE(until([&] { return m->footerStatus() == "allSet"; }));
    pumpEvents(30ms);
    for (const char* id : {"python", "demucs", "librosa", "ffmpeg", "ytdlp"}) EXPECT_EQ(card(m, id).badge, "INSTALLED") << id;
    EXPECT_EQ(footer(), (QStringList{"All set! You're ready to go.", "Get Started"}));

    // Finishing has two effects, one request to close the wizard and the saved flag, and both are
    // checked.
    QSignalSpy dismissed(m, &SetupWizardModel::dismissRequested);
    click(find("finishSetup"));
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_TRUE(completeSetting());
}

// The first launch on a machine where the analysis works (the system's
// Python, the real script and analyser) and FFmpeg is installed, with no
// tools folder yet: the check on opening shows each row as it is.
TEST_F(SetupWizardTest, TheCheckOnOpeningShowsWhatIsReallyThere) {
    ScopedEnv analyser("VELLOR_ANALYZER", VELLOR_BINARY_DIR "/app/vellor-analyze");
    systemTool("ffmpeg");
    SetupManager::Config c = SetupManager::Config::forHome(home.home()); // the analysis's own Pythons
    c.searchDirs = {tools() + QStringLiteral("/bin"), systemBin()};
    c.resourceDir = QStringLiteral(VELLOR_BINARY_DIR "/resources");
    c.dataRoot = base() + QStringLiteral("/data-root");
    c.scheduler = &clock;
    SetupWizardModel::setManagerConfig(c);
    start();
    SetupWizardModel* m = showWizard();
    ASSERT_TRUE(idle(m));
    // The rows for Python and the analysis differ on purpose. Python stands for the tools folder's
    // own copy, which is not there yet, while the analysis already works with the system's Python.
    const std::pair<const char*, const char*> rows[] = {
        {"python", "notInstalled"}, {"demucs", "notInstalled"}, {"librosa", "installed"},
        {"ffmpeg", "installed"},    {"ytdlp", "notInstalled"},
    };
    for (const auto& [id, state] : rows) EXPECT_EQ(card(m, id).state, state) << id;
    EXPECT_EQ(card(m, "librosa").badge, "INSTALLED");
    EXPECT_EQ(footer(), (QStringList{"", "Skip Setup", "Install All"}));
    grab("setup_first_launch.png");
}

TEST_F(SetupWizardTest, InstallAllInstallsOnlyWhatIsMissingAndSkipRecordsTheSetup) {
    ScopedEnv analyser("VELLOR_FAKE_ANALYSER", "ok");
    installedTools();
    systemTool("ffmpeg");
    useFakes();
    start();
    SetupWizardModel* m = showWizard();
    ASSERT_TRUE(idle(m));
    ASSERT_EQ(card(m, "librosa").state, "installed");
    pumpEvents(30ms);
    // Not started: the card offers Install, the footer Skip Setup and Install All.
    EXPECT_EQ(card(m, "ytdlp").state, "notInstalled");
    EXPECT_EQ(footer(), (QStringList{"", "Skip Setup", "Install All"}));

    // The check on opening may have called the fakes already, so the record is emptied to hold the
    // calls of the install alone.
    fakes.clearCalls();
    click(find("installAll"));
    ASSERT_TRUE(until([&] { return m->footerStatus() == "allSet"; }));
    const QStringList calls = fakes.calls();
    // A single call, for yt-dlp, shows that the tools found on opening were left alone.
    ASSERT_EQ(calls.size(), 1) << calls.join('\n').toStdString();
    EXPECT_TRUE(calls.front().endsWith("install yt-dlp")) << calls.front().toStdString();

    // Skipping is finishing.
    QSettings().remove(QLatin1String(SetupWizardModel::kSetupCompleteKey));
    m->finish();
    EXPECT_TRUE(completeSetting());
}

TEST_F(SetupWizardTest, FailuresShowOnTheirCardsAndDecideTheFooter) {
    // The analyser check fails: the core pair is complete, so Get Started.
    {
        // The text becomes the analyser's own output, found again in the card's details. The
        // variable lasts for this block only.
        ScopedEnv analyser("VELLOR_FAKE_ANALYSER", "broken build");
        systemTool("ffmpeg");
        useFakes();
        start();
        SetupWizardModel* m = showWizard();
        ASSERT_TRUE(idle(m));
        click(find("installAll"));
        // Both conditions are needed: before the install begins the model is not busy either, and
        // the wait would end at once.
        ASSERT_TRUE(until([&] { return m->manager()->hasStarted() && !m->busy(); }));
        pumpEvents(50ms);
        const SetupCard analysis = card(m, "librosa");
        EXPECT_EQ(analysis.title, "vellor-analyze (Audio Analysis)");
        EXPECT_EQ(analysis.badge, "FAILED");
        // A plain reason; the analyser's own words in the details.
        EXPECT_EQ(analysis.message, "The audio analyser did not run on this computer");
        EXPECT_TRUE(analysis.details.contains("broken build")) << analysis.details.toStdString();
        QQuickItem* row = find("card_librosa");
        EXPECT_EQ(text(findItem(row, "cardAction")), "Retry");
        EXPECT_TRUE(findItem(row, "message")->isVisible());
        for (const char* id : {"python", "demucs", "ffmpeg", "ytdlp"}) EXPECT_EQ(card(m, id).state, "installed") << id;
        // One card has failed, but Python and Demucs, the pair the application cannot do without,
        // are there. So the footer names the issues, still offers Get Started and shows no Retry
        // Failed.
        EXPECT_EQ(footer(), (QStringList{kIssues, "Get Started"}));
        grab("library_wizard_failed.png");
        // The first wizard has to be gone before the tools are deleted and the configuration
        // changes under it.
        view.reset();
    }
    // No Python: everything that needs it fails; Retry Failed and Continue
    // Anyway, which records the setup all the same.
    ASSERT_TRUE(QDir(tools()).removeRecursively());
    useFakes(false);
    SetupWizardModel* m = showWizard();
    ASSERT_TRUE(idle(m));
    click(find("installAll"));
    ASSERT_TRUE(until([&] { return m->manager()->hasStarted() && !m->busy(); }));
    pumpEvents(50ms);
    EXPECT_EQ(card(m, "python").state, "error");
    EXPECT_EQ(footer(), (QStringList{kIssues, "Retry Failed", "Continue Anyway"}));
    // The same button carries both captions. With the core pair missing it reads "Continue Anyway"
    // and the setup does not count as ready, yet a click on it still saves the flag.
    EXPECT_FALSE(m->finishReady());
    click(find("finishSetup"));
    EXPECT_TRUE(completeSetting());
}

// A machine without access to the package index: the cards say so in plain
// words, the installer's own lines are behind Details (whole, never cut),
// and the footer offers Retry Failed only now that something failed.
TEST_F(SetupWizardTest, AFailedInstallSaysWhyInPlainWords) {
    ScopedEnv analyser("VELLOR_FAKE_ANALYSER", "ok");
    ScopedEnv offline("VELLOR_FAKE_PIP_OFFLINE", "1");
    systemTool("ffmpeg");
    useFakes();
    start();
    SetupWizardModel* m = showWizard();
    ASSERT_TRUE(idle(m));
    pumpEvents(30ms);
    EXPECT_EQ(footer(), (QStringList{"", "Skip Setup", "Install All"}));
    click(find("installAll"));
    // Waits until the whole run is over as well, so that the cards of all the tools have their
    // final state.
    ASSERT_TRUE(until([&] { return m->manager()->hasStarted() && !m->busy() && !m->manager()->isRunning(); }));
    pumpEvents(50ms);

    // Both cards show the same plain reason, while the details keep the installer's lines: the
    // lookup that failed and the closing error it led to.
    for (const char* id : {"demucs", "ytdlp"}) {
        const SetupCard c = card(m, id);
        EXPECT_EQ(c.badge, "FAILED") << id;
        EXPECT_EQ(c.message, "No network access to the Python package index (pypi.org)") << id;
        EXPECT_TRUE(c.details.contains("[Errno -2] Name or service not known")) << c.details.toStdString();
        EXPECT_TRUE(c.details.contains("ERROR: No matching distribution found for ")) << c.details.toStdString();
    }
    QQuickItem* row = find("card_demucs");
    EXPECT_FALSE(findItem(row, "details")->isVisible());
    click(findItem(row, "detailsToggle"));
    EXPECT_TRUE(findItem(row, "details")->isVisible());
    // The details are compared with the full text on the card, and neither text may report itself
    // as truncated. A long output has to make the row grow instead.
    EXPECT_EQ(text(findItem(row, "details")), card(m, "demucs").details);
    for (const char* name : {"message", "details"})
        EXPECT_FALSE(findItem(row, name)->property("truncated").toBool()) << name;
    // The row has to be at least as high as both texts together, or it would not hold them.
    EXPECT_GE(row->height(), findItem(row, "details")->height() + findItem(row, "message")->height());
    EXPECT_EQ(footer(), (QStringList{kIssues, "Retry Failed", "Continue Anyway"}));
    EXPECT_FALSE(find("footerStatusText")->property("truncated").toBool());
    grab("setup_failed_install.png");
}

TEST(InstallFailureReason, PlainWordsForTheInstallersTexts) {
    // The order of the rules matters. The first text contains both a failed lookup and "No
    // matching distribution found", and the network must win, because the missing package only
    // follows from it; the fifth text has that line alone and means that the index has no fitting
    // package. The two OSError texts start alike and differ by their error number. A text that
    // fits no rule gets the general reason in the last case.
    const struct {
        const char* output;
        const char* reason;
    } cases[] = {
        {"WARNING: Retrying ... Failed to establish a new connection: [Errno -2] Name or service not known')': "
         "/simple/demucs/\nERROR: No matching distribution found for demucs",
         "No network access to the Python package index (pypi.org)"},
        {"Temporary failure in name resolution", "No network access to the Python package index (pypi.org)"},
        {"ERROR: Could not install packages due to an OSError: [Errno 28] No space left on device",
         "The disk is full: free some space and retry"},
        {"ERROR: Could not install packages due to an OSError: [Errno 13] Permission denied: '/x'",
         "No permission to write the tools folder"},
        {"ERROR: No matching distribution found for torch", "The package index has no version for this computer's Python"},
        {"Could not set up Python. Install it with: sudo apt-get install python3 python3-venv",
         "Python is missing: install python3 and python3-venv"},
        {"Segmentation fault", "The installer stopped with an error"},
    };
    for (const auto& c : cases) EXPECT_EQ(installFailureReason(QString::fromUtf8(c.output)), c.reason) << c.output;
}

TEST_F(SetupWizardTest, WhileACardInstallsNothingElseCanStartAnInstall) {
    ScopedEnv analyser("VELLOR_FAKE_ANALYSER", "ok");
    // Makes the fake installer hang on yt-dlp, so the test can look at the wizard in the middle of
    // an install.
    ScopedEnv hang("VELLOR_FAKE_PIP_HANG", "yt-dlp");
    installedTools();
    systemTool("ffmpeg");
    useFakes();
    start();
    SetupWizardModel* m = showWizard();
    ASSERT_TRUE(idle(m));
    pumpEvents(30ms);
    // This is the card's own button, which installs one tool, and not the footer's Install All.
    click(findItem(find("card_ytdlp"), "cardAction"));
    ASSERT_TRUE(until([&] { return card(m, "ytdlp").state == "installing"; }));
    pumpEvents(30ms);
    // The footer moved on at once, without a progress line; the buttons that
    // would start an install wait, the finishing one does not.
    EXPECT_EQ(card(m, "ytdlp").badge, "INSTALLING");
    EXPECT_EQ(footer(), (QStringList{"", "Get Started"}));
    EXPECT_TRUE(m->busy());
    // All the cards are locked, the installed ones included, because only one install may be under
    // way.
    for (const QVariant& v : m->cards()) EXPECT_FALSE(v.value<SetupCard>().actionEnabled);
    // Called on the model directly, past the disabled buttons, so the model itself has to refuse.
    // The manager's isRunning() covers a run over all tools and not a single card's install, so it
    // stays false.
    m->installAll();
    m->retryFailed();
    EXPECT_FALSE(m->manager()->isRunning());

    // Six seconds go past the five allowed for an install. The hanging card then turns to an error
    // and the others are released, so a stuck install cannot lock the wizard for good.
    clock.advanceSeconds(6); // the install's time-out
    ASSERT_TRUE(until([&] { return card(m, "ytdlp").state == "error"; }));
    EXPECT_FALSE(m->busy());
    EXPECT_TRUE(card(m, "ytdlp").actionEnabled);
}

TEST_F(SetupWizardTest, StartUpRuleFollowsTheToolsAndTheSetting) {
    // The wizard is needed when the setting is off and at least one of the two tools is missing.
    // With Python alone and the setting off the answer is yes; with the same tools and the setting
    // on it is no, so someone who skipped the setup is not asked again.
    struct Case {
        bool python, demucs, setting, needed;
    } cases[] = {
        {false, false, false, true}, {true, false, false, true},  {false, true, false, true},
        {true, true, false, false},  {false, false, true, false}, {true, false, true, false},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        QDir().mkpath(dir.path() + QStringLiteral("/bin"));
        if (c.python) fakes::FakeTools::writeScript(dir.path() + QStringLiteral("/bin/python3"), QStringLiteral("exit 0\n"));
        if (c.demucs) fakes::FakeTools::writeScript(dir.path() + QStringLiteral("/bin/demucs"), QStringLiteral("exit 0\n"));
        // The setting outlives a round of the loop, so every case writes its own value, false
        // included.
        QSettings().setValue(QLatin1String(SetupWizardModel::kSetupCompleteKey), c.setting);
        EXPECT_EQ(SetupWizardModel::setupNeeded(dir.path()), c.needed)
            << c.python << c.demucs << c.setting;
    }
    // A file that cannot run is not a tool.
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + QStringLiteral("/bin"));
    // Demucs can run and the setting is off, so the empty file alone decides the answer.
    writeFile(dir.path() + QStringLiteral("/bin/python3"), "");
    fakes::FakeTools::writeScript(dir.path() + QStringLiteral("/bin/demucs"), QStringLiteral("exit 0\n"));
    QSettings().setValue(QLatin1String(SetupWizardModel::kSetupCompleteKey), false);
    EXPECT_TRUE(SetupWizardModel::setupNeeded(dir.path()));
}

TEST(SetupFooterRule, FirstRuleThatHoldsDecides) {
    using S = SetupFooter::Status;
    using B = SetupFooter::Buttons;
    // The rows show which rule goes first. A run under way hides earlier errors and all buttons,
    // and a complete set of tools counts even when nothing was started.
    struct Case {
        bool running, all, started, core, errors;
        // After status and buttons come the offer to retry and whether the setup counts as ready.
        // The third and fourth cases differ only in the core pair: with it the setup is ready
        // without a retry, without it Retry Failed appears.
        SetupFooter expected;
    } cases[] = {
        {true, false, true, false, true, {S::running, B::none, false, false}},
        {false, true, false, true, false, {S::allSet, B::finish, false, true}},
        {false, false, true, true, true, {S::issues, B::finish, false, true}},
        {false, false, true, false, true, {S::issues, B::finish, true, false}},
        // Started, nothing failed, the core pair not there yet: still Skip
        // Setup and Install All, no Retry Failed.
        {false, false, true, false, false, {S::none, B::start, false, false}},
        {false, false, false, false, false, {S::none, B::start, false, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(setupFooter(c.running, c.all, c.started, c.core, c.errors), c.expected)
            << c.running << c.all << c.started << c.core << c.errors;
}

// ---- acknowledgements ----

TEST(Licenses, EntriesInOrderWithTheirNotices) {
    // The order is checked first because the lines below reach the entries by position.
    QStringList names;
    for (const auto& l : allLicenses()) names << l.name;
    EXPECT_EQ(names, (QStringList{"Demucs", "FFmpeg", "yt-dlp", "qm-dsp", "PyTorch", "PDF.js", "Anthropic Claude API"}));
    const auto& all = allLicenses();
    const QStringList ffmpeg = all[1].licenseText.split(QStringLiteral("\n\n"));
    // Stops the test here when the number of paragraphs is wrong, as the lines below read up to
    // the fifth one.
    ASSERT_EQ(ffmpeg.size(), 5);
    EXPECT_EQ(ffmpeg[0], "GNU LESSER GENERAL PUBLIC LICENSE Version 2.1");
    EXPECT_TRUE(ffmpeg[3].startsWith("The complete source code of FFmpeg is available at https://"));
    EXPECT_FALSE(all[1].licenseText.contains("LGPL-compiled"));
    EXPECT_TRUE(ffmpeg[4].contains("separate program"));
    EXPECT_EQ(all[3].licenseType, "GPL 2.0+");
    EXPECT_EQ(all[3].licenseColor, ui::toColor(ui::palette::systemPurple));
    EXPECT_TRUE(all[3].licenseText.contains("either version 2 of the License, or (at your option) any later version"));
    EXPECT_FALSE(all[0].licenseText.isEmpty());
    // Each published licence opens with its name line.
    EXPECT_TRUE(all[0].licenseText.startsWith("MIT License\n\n"));
    EXPECT_TRUE(all[2].licenseText.startsWith("This is free and unencumbered software"));
    EXPECT_TRUE(all[4].licenseText.startsWith("BSD 3-Clause License\n\n"));
    EXPECT_TRUE(all[5].licenseText.startsWith("Apache License, Version 2.0\n\n"));
    EXPECT_EQ(all[6].licenseText.split(QStringLiteral("\n\n")).size(), 3);
}

class LicensesViewTest : public LibraryRig {
protected:
    // The sheet is a popup and lies outside the view's root item, so the search starts at the
    // window's content item.
    QQuickItem* anywhere(const QString& name) { return findItem(view->contentItem(), name); }
    // Every row names its body the same, so the row has to be found first.
    QQuickItem* body(const char* name) {
        return findItem(anywhere(QStringLiteral("licenseRow_") + QLatin1String(name)), QStringLiteral("licenseBody"));
    }
    void scrollToEnd() {
        auto* list = qvariant_cast<QQuickItem*>(anywhere("licensesScroller")->property("contentItem"));
        ASSERT_TRUE(list);
        // The furthest position is the content's height less the visible height: 900 in a list of
        // 500 gives 400. Content shorter than the list would give a negative value, hence the
        // lower limit of zero. Opening a row changes the height, so callers scroll again after
        // each one.
        list->setProperty("contentY", std::max(0.0, list->property("contentHeight").toDouble() - list->height()));
        settle();
    }
    // A click on the header's empty space between its text and its chevron;
    // returns once the row has opened or closed (its body's fade has run).
    void toggle(const char* name) {
        QQuickItem* row = anywhere(QStringLiteral("licenseRow_") + QLatin1String(name));
        QQuickItem* header = findItem(row, QStringLiteral("licenseHeader"));
        // A click goes to whatever lies at that point of the window, so the header has to be in
        // reach, neither scrolled away nor covered.
        ASSERT_TRUE(waitFor([&] { return centreReachable(header); })) << name;
        // Noted before the click, so the same helper can open and close a row and know which end
        // of the fade to wait for.
        const bool opening = !row->property("isExpanded").toBool();
        click(header, Qt::LeftButton, {header->width() - 60, header->height() / 2});
        ASSERT_EQ(row->property("isExpanded").toBool(), opening) << name;
        QQuickItem* body = findItem(row, QStringLiteral("licenseBody"));
        ASSERT_TRUE(waitFor([&] { return body->opacity() == (opening ? 1.0 : 0.0) && sceneSettled(view.get()); })) << name;
    }
};

TEST_F(LicensesViewTest, RowsOpenIndependentlyAndTheSheetReopensClosed) {
    start();
    // The sidebar at the side of a window the sheet fits in.
    view = std::make_unique<QQuickView>();
    // The new view has an engine of its own, which knows nothing of the application state until it
    // is given here, before the QML is loaded.
    state::provideAppState(*view->engine(), *app);
    ASSERT_TRUE(showQml(*view, "import QtQuick\nimport Vellor.Library\n"
                               "Rectangle { width: 900; height: 640; color: \"#1e1e1e\"\n"
                               "  SidebarView { objectName: \"sidebar\"; width: 260; height: parent.height } }"));
    settle();
    click(find("licensesButton"));
    ASSERT_TRUE(waitFor([&] { return anywhere("licenseRow_Demucs") != nullptr; }));
    for (const char* name : {"Demucs", "FFmpeg", "yt-dlp", "qm-dsp", "PyTorch"})
        EXPECT_EQ(body(name)->height(), 0) << name;
    toggle("FFmpeg");
    // Opening a row above pushes the open one down, which must neither close it nor change its
    // body.
    toggle("Demucs"); // above the open one
    EXPECT_GT(body("Demucs")->height(), 100);
    EXPECT_GT(body("FFmpeg")->height(), 100);
    EXPECT_EQ(body("yt-dlp")->height(), 0);
    toggle("Demucs");
    EXPECT_EQ(body("Demucs")->height(), 0);
    EXPECT_GT(body("FFmpeg")->height(), 100);
    toggle("FFmpeg");
    // The last two open, seen together at the end of the list.
    scrollToEnd();
    toggle("Anthropic Claude API");
    scrollToEnd();
    toggle("PDF.js");
    scrollToEnd();
    EXPECT_GT(body("PDF.js")->height(), 50);
    EXPECT_GT(body("Anthropic Claude API")->height(), 50);
    grab("library_licenses.png");

    click(anywhere("licensesClose"));
    // The click only asks for closing: the sidebar's flag goes first and the sheet's rows vanish
    // later, so both are waited for in turn.
    ASSERT_TRUE(waitFor([&] { return !find("sidebar")->property("showLicenses").toBool(); }));
    // Reopened once the sheet has faded out and its rows are gone.
    ASSERT_TRUE(waitFor([&] { return anywhere("licenseRow_FFmpeg") == nullptr; }));
    click(find("licensesButton"));
    ASSERT_TRUE(waitFor([&] { return anywhere("licenseRow_FFmpeg") != nullptr; }));
    EXPECT_EQ(body("FFmpeg")->height(), 0);
}

// ---- walkthrough page ----

class WalkthroughTest : public LibraryRig {
protected:
    // The page on a dark backdrop, 420 x 520.
    QQuickItem* showPage(const WalkthroughPage& page) {
        // Each call replaces the view, so items found on an earlier page must not be used after
        // it. The page is handed over before the QML loads, because the binding to testPage is
        // evaluated while loading.
        view = std::make_unique<QQuickView>();
        view->rootContext()->setContextProperty(QStringLiteral("testPage"), QVariant::fromValue(page));
        QQuickItem* root = showQml(*view, "import QtQuick\nimport Vellor.Library\n"
                                          "Rectangle { width: 420; height: 520; color: \"#111114\"\n"
                                          "  WalkthroughPageView { anchors.fill: parent; page: testPage } }");
        settle();
        return root;
    }
};

TEST_F(WalkthroughTest, LongBulletsWrapWithinTheMarginsAndNoBulletsShowsNoList) {
    start();
    WalkthroughPage page;
    page.icon = QStringLiteral("antenna.radiowaves.left.and.right");
    page.iconColor = ui::toColor(ui::palette::systemGreen);
    page.title = QStringLiteral("Companion Viewer");
    page.subtitle = QStringLiteral("Your band follows along on their phones");
    page.bullets = {QStringLiteral("The click, the bar counter and the sections on every phone"),
                    QStringLiteral("Notes, lyrics and chord charts that each musician keeps on their own phone, "
                                   "whatever setlist the song is in, across sessions and share codes"),
                    QStringLiteral("No app to install")};
    ASSERT_TRUE(showPage(page));
    QQuickItem* list = find("walkthroughBullets");
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isVisible());
    // The page is 420 wide with a margin of 40 on either side, which leaves 340 for the list.
    EXPECT_EQ(list->x(), 40);
    EXPECT_EQ(list->width(), 420 - 80);
    // The long bullet wraps onto more lines, inside the list.
    std::vector<QQuickItem*> texts;
    // The lambda calls itself, which is why it is held in a std::function. It collects the bullets
    // in the order of the item tree, so the long one is the second.
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        for (QQuickItem* c : item->childItems()) {
            if (c->objectName() == QLatin1String("bulletText")) texts.push_back(c);
            collect(c);
        }
    };
    collect(list);
    ASSERT_EQ(texts.size(), 3u);
    // The third bullet fits on one line and gives the height of a line. The long one has to be
    // about twice as high or more; the 1 allows for rounding, so with lines of 17 it must exceed
    // 33.
    EXPECT_GT(texts[1]->height(), 2 * texts[2]->height() - 1);
    // The text's right edge is converted to the list's coordinates, since its own width says
    // nothing about where it starts beside the bullet's mark.
    EXPECT_LE(texts[1]->mapToItem(list, {texts[1]->width(), 0}).x(), list->width());
    grab("library_walkthrough.png");

    page.bullets.clear();
    ASSERT_TRUE(showPage(page));
    // The list is looked up again because the earlier pointer belonged to the view that showPage()
    // has just replaced.
    EXPECT_FALSE(find("walkthroughBullets")->isVisible());
    EXPECT_EQ(text(find("walkthroughTitle")), "Companion Viewer");
}

} // namespace
} // namespace vellor::library::test
