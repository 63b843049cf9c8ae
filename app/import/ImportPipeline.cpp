// ImportViewModel::performImport() and its phases.
#include "app/import/ImportPackage.h"
#include "app/import/ImportViewModel.h"

#include "app/services/AnalysisMix.h"
#include "app/services/BPMKeyDetectionService.h"
#include "app/services/SectionAnalysisService.h"
#include "app/services/StemSeparationService.h"
#include "app/services/Worker.h"
#include "engine/Songs/SongManager.h"
#include "platform/core/AtomicFile.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Numeric.h"
#include "platform/core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace vellor {
namespace {

constexpr const char* kTag = "Import";
// "⚠️ Stem separation failed. Song imported as single track." with the
// reason after the first sentence.
QString separationWarning(const QString& reason) {
    QString text = QStringLiteral("⚠️ Stem separation failed");
    if (!reason.isEmpty()) text += QStringLiteral(" (") + reason + QLatin1Char(')');
    return text + QStringLiteral(". Song imported as single track.");
}

// Folders usually carry the execute bit too, so that bit alone would not do.
bool isExecutableFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

// The state of one import. It lives in performImport's frame and goes by reference through the
// phases, which are each awaited before that frame ends. The fields are a copy, so what the user
// edits meanwhile does not change the song half way.
struct ImportViewModel::Run {
    ImportFields f;                // the model's fields when the run started
    QString slug;                  // the song's id and the package's name
    QString songsDir;
    QString packageDir;
    std::optional<QString> input;  // the full mix, or its converted WAV
    // Set only once createPackage has succeeded; performImport deletes packageDir on failure only
    // when this is true.
    bool madePackage = false;
    bool fellBack = false;         // separation ended with the mix as one stem
    QString separationReason;      // why, in a few words
    // Values the song keeps at their defaults because detection failed,
    // each with why: "tempo and key not detected (Detection failed: …)".
    QStringList undetected;

    QString stemsDir() const { return packageDir + QStringLiteral("/stems"); }
};

// Runs one import and turns its outcome into status, log and clean-up. The locked pointer keeps
// the model alive across the suspensions, even if its last outside owner lets go meanwhile.
QCoro::Task<> ImportViewModel::performImport() {
    auto keep = weak_from_this().lock();
    Run run;
    run.f = fields();
    setIsProcessing(true);
    importedSongId_.clear();
    setStatusMessage(QStringLiteral("Creating song package..."));

    const Step outcome = co_await runImport(run);
    if (!outcome) {
        // The status line gets the description for the user, the log the plain form.
        setStatusMessage(QStringLiteral("Error: ") + outcome.error().description);
        log(kTag, QStringLiteral("❌ Failed: ") + outcome.error().plain);
        if (run.madePackage) {
            // The folder is this run's own (never an older package): nothing
            // else is lost with it, and the library sees no half song.
            const QString dir = run.packageDir;
            auto remove = [dir] { QDir(dir).removeRecursively(); };
            co_await onWorker(remove);
        }
    }
    // Comes after the removal, so the import counts as running until its folder has been dealt
    // with.
    setIsProcessing(false);
}

QCoro::Task<ImportViewModel::Step> ImportViewModel::runImport(Run& run) {
    const QString slug = makeSlug(run.f.title);
    run.songsDir = services_.songsDirectory.isEmpty() ? paths::songsDir() : services_.songsDirectory;
    const QString songsDir = run.songsDir;
    // A title without a letter a to z or a digit has an empty slug and becomes "song".
    const QString base = slug.isEmpty() ? QStringLiteral("song") : slug;
    auto make = [songsDir, base] { return createPackage(songsDir, base); };
    const Result<NewPackage> made = co_await onWorker(make);
    if (!made) co_return fail(Failure{made.error(), made.error()});
    // May differ from the slug asked for, for example "song-2"; the id in song.json and the folder
    // name must agree, so this one is used from here on.
    run.slug = made->name;
    run.packageDir = made->dir;
    run.madePackage = true;
    run.input = run.f.fullMixFile;

    co_await convertInput(run);
    const bool preSplit = run.f.mode == ImportMode::stems;
    // Pre-split stems have no single file to listen to yet; their tempo and key are detected in
    // analyseStems, once they are stored.
    if (!preSplit) co_await detectTempoAndKey(run, run.input);
    // The result is looked at only after the converted file is dropped. The drop cannot come
    // sooner, since filling the stems reads that file.
    const Step stems = co_await fillStems(run);
    // The converted copy of the mix has served: the package keeps each
    // piece of audio once, in its stems.
    co_await dropConvertedInput(run);
    if (!stems) co_return stems;

    const QString stemsDir = run.stemsDir();
    auto list = [stemsDir] { return listStemNames(stemsDir); };
    // Instruments follow what is really in the folder, not what was asked for, so a separator that
    // delivers fewer or other stems still gives a song whose instruments have files.
    const std::vector<QString> stemNames = co_await onWorker(list);
    const auto instruments = stemNames.empty() ? run.f.buildInstruments() : instrumentsFor(stemNames);

    // Pre-split stems may differ in length: the song plays to the end of the
    // longest, whichever was picked first.
    if (preSplit && !stemNames.empty()) {
        Song stored;
        stored.instruments = instruments;
        const QString packageDir = run.packageDir;
        auto measure = [stored, packageDir] { return SongManager::longestStemSeconds(stored, packageDir); };
        // A length of 0 keeps the duration from the fields. Doing this before the analysis
        // matters: detection fills the duration only while it is 0, so the measured length wins
        // over the detected one.
        if (const double longest = co_await onWorker(measure); longest > 0) run.f.duration = longest;
    }

    // Pre-split stems are analysed together, as the song sounds: one mix of
    // all the stored stems, whatever order they were picked in.
    std::vector<SongSection> structure;
    if (preSplit && !stemNames.empty())
        structure = co_await analyseStems(run, stemNames);
    else
        structure = co_await findSections(run, stemNames, nullptr);

    // Built only now, because detection may have changed tempo, key and duration in run.f.
    Song song;
    song.id = run.slug.toStdString();
    song.title = run.f.title.toStdString();
    song.artist = run.f.artist.toStdString();
    song.bpm = run.f.bpm;
    song.timeSignature = TimeSignature{run.f.timeBeats, run.f.timeNoteValue};
    if (!run.f.key.isEmpty()) song.key = run.f.key.toStdString();
    song.duration = run.f.duration;
    song.instruments = instruments;
    song.structure = std::move(structure);
    QByteArray bytes;
    // Caught here so that a value JSON cannot hold becomes an ordinary failure with clean-up,
    // instead of an exception that leaves the import marked as running.
    try {
        bytes = songJsonBytes(song);
    } catch (const json::EncodeError& e) {
        const QString why = QStringLiteral("Could not encode the song: ") + QString::fromUtf8(e.what());
        co_return fail(Failure{why, why});
    }
    const QString path = run.packageDir + QStringLiteral("/song.json");
    const QString packageDir = run.packageDir;
    auto write = [path, bytes, packageDir]() -> Status {
        // The mark comes off only after song.json is in place. A run killed between the two leaves
        // a marked package, which the next start removes, and not an unmarked one without a song.
        if (Status w = writeFileAtomic(path, bytes, SongManager::kMaxSongJsonBytes); !w) return w;
        return markPackageFinished(packageDir);
    };
    const Status written = co_await onWorker(write);
    if (!written) co_return fail(Failure{written.error(), written.error()});
    // performImport cleared this at the start, so a non-empty id means that this run wrote its
    // song.
    importedSongId_ = run.slug;

    const auto count = static_cast<qsizetype>(stemNames.size());
    // A song imported with values that detection should have given is no
    // full success: the sheet stays and says which, and why.
    const QString undetected = run.undetected.join(QStringLiteral("; "));
    if (undetected.isEmpty())
        log(kTag, QStringLiteral("✅ Import complete: %1 (%2 stems)").arg(oneLine(run.f.title)).arg(count));
    else
        log(kTag, QStringLiteral("⚠️ Imported with defaults: %1 (%2 stems): %3").arg(oneLine(run.f.title)).arg(count).arg(oneLine(undetected)));
    const QString detectionNote =
        undetected.isEmpty() ? QString() : QStringLiteral("Song imported, but %1.").arg(undetected);
    // One status line has to do, so the gravest news leads: no stems, then the fallback to a
    // single stem, then missing detections. The detection note is appended to the first two, so it
    // is not lost behind them.
    if (count == 0)
        setStatusMessage(QStringLiteral("Warning: No stem files found!") +
                         (detectionNote.isEmpty() ? QString() : QLatin1Char(' ') + detectionNote));
    else if (run.fellBack)
        setStatusMessage(separationWarning(run.separationReason) +
                         (detectionNote.isEmpty() ? QString() : QLatin1Char(' ') + detectionNote));
    else if (!detectionNote.isEmpty())
        setStatusMessage(QStringLiteral("⚠️ ") + detectionNote);
    else
        setStatusMessage(QStringLiteral("Song imported successfully!"));
    co_return {};
}

// Turns a full mix that is not WAV into one inside the package. Failure is not an error of the
// import: run.input keeps pointing at the original, and the later phases work with that.
QCoro::Task<> ImportViewModel::convertInput(Run& run) {
    if (!run.input || run.f.mode == ImportMode::stems) co_return;
    const QString suffix = QFileInfo(*run.input).suffix();
    // Goes by the suffix in either case, so "Song.WAV" passes. Whether the content really is WAV
    // is checked in storeStem.
    if (suffix.toLower() == QLatin1String("wav")) co_return;

    const QString ext = suffix.toUpper();
    setStatusMessage(QStringLiteral("Converting ") + ext + QStringLiteral(" to WAV..."));
    log(kTag, QStringLiteral("Converting ") + oneLine(ext) + QStringLiteral(" → WAV"));
    const std::shared_ptr<AudioImportService> service = importService;
    // Starts out as the "no service" failure, so a missing service takes the same path below as a
    // failed conversion.
    AudioImportService::Conversion converted = fail(AudioImportService::ImportError::noService());
    if (service) converted = co_await service->importAudioFileAsync(*run.input, run.packageDir, run.slug);
    if (converted) {
        // From here run.input differs from f.fullMixFile, which is how dropConvertedInput knows
        // there is a copy to delete.
        run.input = *converted;
        log(kTag, QStringLiteral("✅ Converted to: ") + QFileInfo(*converted).fileName());
    } else {
        log(kTag, QStringLiteral("⚠️ Local conversion failed: ") + converted.error().describe() +
                      QStringLiteral(" — will send original to cloud"));
    }
}

// Mixes the stored stems into one file, then detects tempo and key from it before looking for
// sections, which need the tempo. If the mix cannot be made, detection has no file and returns at
// once, while findSections falls back to a single stem.
QCoro::Task<std::vector<SongSection>> ImportViewModel::analyseStems(Run& run, std::vector<QString> stemNames) {
    QStringList files;
    for (const QString& name : stemNames) files << run.stemsDir() + QLatin1Char('/') + name + QStringLiteral(".wav");
    // A temporary file in the package folder, gone when `mix` goes.
    const Result<std::shared_ptr<AnalysisMix>> made = co_await AnalysisMix::make(files, run.packageDir);
    // Declared outside the branch so that the temporary file lasts through both analyses below.
    std::shared_ptr<AnalysisMix> mix;
    std::optional<QString> file;
    if (made) {
        mix = *made;
        file = mix->path();
        for (const QString& left : mix->skipped()) log(kTag, QStringLiteral("⚠️ Left out of the analysis mix: ") + oneLine(left));
    } else {
        log(kTag, QStringLiteral("⚠️ Could not mix the stems for analysis: ") + oneLine(made.error()));
    }
    co_await detectTempoAndKey(run, file);
    std::vector<SongSection> structure = co_await findSections(run, stemNames, mix);
    co_return structure;
}

// Deletes run.input only if it is a file this import made: it must differ from the file the user
// picked and lie directly in the package folder. Both tests protect the user's own audio.
QCoro::Task<> ImportViewModel::dropConvertedInput(Run& run) {
    if (!run.input || run.input == run.f.fullMixFile) co_return;
    const QString converted = *run.input;
    // For "/songs/a.vellor/a.wav" the left side is "/songs/a.vellor", the package folder itself; a
    // file in a subfolder such as stems does not match.
    if (QFileInfo(converted).absolutePath() != QFileInfo(run.packageDir).absoluteFilePath()) co_return;
    auto remove = [converted] { QFile::remove(converted); };
    co_await onWorker(remove);
    // Leaves no path to a file that is gone.
    run.input.reset();
}

// Asks the main detector first and the quick one only if the first fails as a whole; a partial
// answer, say a tempo without a key, is accepted as it is. Results go through the take helpers,
// which never overwrite what the user gave, and gaps end up in run.undetected for the final
// status.
QCoro::Task<> ImportViewModel::detectTempoAndKey(Run& run, std::optional<QString> file) {
    if (!file) co_return;

    // A found value replaces only a default, separately in the run's copy
    // and in the model (where the user may have typed one meanwhile).
    const auto takeTempo = [&run, this](double felt) {
        if (!isPositiveFinite(felt)) return;
        // A felt tempo of 60 in 6/8 is stored as 180, because the song's bpm counts the beats of
        // its time signature.
        const double bpm = countedTempo(felt, run.f.timeBeats, run.f.timeNoteValue);
        // The run and the model are tested separately: a tempo typed after the start stays in the
        // form, while the song takes the detected one.
        if (!run.f.bpmTyped) run.f.bpm = bpm;
        if (!bpmTyped_) fillBpm(bpm);
    };
    const auto takeKey = [&run, this](const QString& key) {
        if (run.f.key.isEmpty()) run.f.key = key;
        if (key_.isEmpty()) setKey(key);
    };
    const auto takeDuration = [&run, this](double seconds) {
        if (!std::isfinite(seconds) || seconds < 0) return;
        // 0 stands for "not known yet", so a measured or given length is left alone.
        if (run.f.duration == 0.0) run.f.duration = seconds;
        if (duration_ == 0.0) setDuration(seconds);
    };
    // What stays at its default for want of a detection, and why. Values
    // the user gave are no loss.
    const auto undetected = [&run](const QString& tempoWhy, const QString& keyWhy) {
        // An empty reason means there is nothing to report for that value. A typed tempo or a key
        // already set is not reported either, whatever the detector said.
        const bool tempo = !tempoWhy.isEmpty() && !run.f.bpmTyped;
        const bool key = !keyWhy.isEmpty() && run.f.key.isEmpty();
        // One shared reason gives one phrase, "tempo and key were not detected (…)"; differing
        // reasons, or only one gap, give a phrase for each gap.
        if (tempo && key && tempoWhy == keyWhy)
            run.undetected << QStringLiteral("tempo and key were not detected (%1)").arg(tempoWhy);
        else {
            if (tempo) run.undetected << QStringLiteral("the tempo was not detected (%1)").arg(tempoWhy);
            if (key) run.undetected << QStringLiteral("the key was not detected (%1)").arg(keyWhy);
        }
    };

    setStatusMessage(QStringLiteral("Detecting BPM and key..."));
    const BPMKeyDetectionService::Outcome detected = co_await tempoKey().detect(*file);
    if (detected) {
        const auto& d = *detected;
        if (d.hasTempo()) takeTempo(d.bpm);
        if (d.hasKey()) takeKey(d.key);
        takeDuration(d.duration);
        const QString tempo = d.hasTempo() ? QStringLiteral("%1 BPM (conf: %2)").arg(fmt::qdecimal(d.bpm), fmt::qdecimal(d.bpmConfidence))
                                           : QStringLiteral("no tempo (%1)").arg(d.bpmMissing);
        const QString key = d.hasKey() ? QStringLiteral("key: %1 (conf: %2)").arg(oneLine(d.key), fmt::qdecimal(d.keyConfidence))
                                       : QStringLiteral("no key (%1)").arg(d.keyMissing);
        log(kTag, (d.hasTempo() && d.hasKey() ? QStringLiteral("✅ Detected: ") : QStringLiteral("⚠️ Detected in part: ")) +
                      tempo + QStringLiteral(", ") + key);
        if (!d.bpmCandidates.empty()) {
            QStringList parts;
            for (const auto& c : d.bpmCandidates) parts << oneLine(c.algorithm) + QStringLiteral(": ") + fmt::qdecimal(c.bpm);
            log(kTag, QStringLiteral("   Candidates: ") + parts.join(QStringLiteral(", ")));
        }
        // Must follow takeKey, since the helper checks whether the run has a key by now.
        undetected(d.bpmMissing, d.keyMissing);
        co_return;
    }
    log(kTag, QStringLiteral("⚠️ Librosa detection failed: ") + oneLine(detected.error().describe()) +
                  QStringLiteral(" — trying fallback"));
    const auto quick = co_await separation().detectBPMAndKey(*file);
    if (quick) {
        takeTempo(quick->bpm);
        takeKey(quick->key);
        log(kTag, QStringLiteral("Auto-detected (fallback): %1 BPM, key: %2").arg(fmt::qdecimal(quick->bpm), oneLine(quick->key)));
    } else {
        log(kTag, QStringLiteral("BPM detection failed: ") + oneLine(quick.error().description()) +
                      QStringLiteral(" - using defaults"));
        // The first detector's reason: the fallback is a script of the
        // user's own that most installations lack.
        const QString why = detected.error().shortMessage();
        undetected(why, why);
    }
}

// Puts audio into the stems folder in the way the mode asks for. Success does not promise a stem:
// without an input the folder stays empty, and runImport then warns that no stem files were found.
QCoro::Task<ImportViewModel::Step> ImportViewModel::fillStems(Run& run) {
    const ImportMode mode = run.f.mode;
    if (mode == ImportMode::stems) {
        // In this mode instrumentNames gives exactly one name per stem file in the same order, so
        // names[i] belongs to stemFiles[i]. Two vocal files are stored as "vocals" and "vocals_2".
        const std::vector<QString> names = run.f.instrumentNames();
        for (std::size_t i = 0; i < run.f.stemFiles.size(); ++i) {
            const QString name = names[i];
            const Step stored = co_await storeStem(run, run.f.stemFiles[i].url, name);
            // One stem that cannot be stored fails the whole import, rather than leaving a song
            // with a part missing.
            if (!stored) co_return stored;
            log(kTag, QStringLiteral("Copied ") + name);
        }
        co_return {};
    }
    if (!run.input) co_return {};
    if (run.f.keepsMixWhole()) {
        // Nothing here can separate, and the user chose the whole mix.
        const Step stored = co_await storeStem(run, *run.input, QStringLiteral("other"));
        if (!stored) co_return stored;
        log(kTag, QStringLiteral("No stem separation here: kept the whole mix as one stem (other.wav)"));
        co_return {};
    }
    // Pre-split stems have returned above, so this is the choice ImportFields::separates() makes:
    // a full mix is split, a converted or downloaded file only if the user asked for it.
    if (mode == ImportMode::fullMix || run.f.autoSeparateAfterConvert) {
        const Step separated = co_await separate(run);
        co_return separated;
    }
    const Step stored = co_await storeStem(run, *run.input, QStringLiteral("other"));
    if (!stored) co_return stored;
    log(kTag, QStringLiteral("Copied as single stem: other.wav"));
    co_return {};
}

// Tries the local separator, then the server, and at last stores the mix as one stem. The first
// success returns; each miss adds a reason. Only a failure to store the mix is an error, since a
// song with one stem is still a usable import. Needs run.input to be set, which fillStems has
// checked.
QCoro::Task<ImportViewModel::Step> ImportViewModel::separate(Run& run) {
    const QString input = *run.input;
    setStatusMessage(QStringLiteral("Separating stems with AI..."));
    log(kTag, QStringLiteral("🚀 Starting stem separation for '") + oneLine(run.f.title) + QLatin1Char('\''));

    // Why each separator did not give stems, for the final status.
    QStringList reasons;
    const bool hasLocal = isExecutableFile(localSeparator());
    if (hasLocal) {
        setStatusMessage(QStringLiteral("Separating stems locally..."));
        log(kTag, QStringLiteral("Trying local Demucs..."));
        StemSeparationService& service = separation();
        // The count and model are settings of the shared service, so they are set anew before each
        // run; otherwise it would use those of the previous import.
        service.stemCount = run.f.stemCount;
        // Six stems, with guitar and piano, need the model trained for them; other counts use the
        // four-stem model.
        service.demucsModel = run.f.stemCount == 6 ? QStringLiteral("htdemucs_6s") : QStringLiteral("htdemucs");
        const auto local = co_await service.separateAndInstall(input, run.slug, run.f.title, run.songsDir);
        if (local) {
            setStatusMessage(QStringLiteral("Stems separated successfully!"));
            log(kTag, QStringLiteral("✅ Local Demucs succeeded"));
            co_return {};
        }
        log(kTag, QStringLiteral("⚠️ Local Demucs failed: ") + oneLine(local.error().description()) +
                      QStringLiteral(" — trying cloud"));
        reasons << QStringLiteral("Demucs: ") + oneLine(local.error().description());
    }

    if (serverBase().isEmpty()) {
        // No server is set up: nothing is sent anywhere.
        log(kTag, QStringLiteral("No analysis server set up: no cloud separation"));
        reasons << (hasLocal ? QStringLiteral("no analysis server is set up")
                          : QStringLiteral("the separation tool is not installed and no analysis server is set up"));
    } else {
        setStatusMessage(QStringLiteral("Separating stems via cloud..."));
        log(kTag, QStringLiteral("Trying cloud API..."));
        const auto cloud = co_await separateViaCloud(input, run.stemsDir(), run.f.stemCount);
        // A reply without stems is no success: returning here would leave the song with an empty
        // stems folder.
        if (cloud && !cloud->isEmpty()) {
            setStatusMessage(QStringLiteral("Cloud separation complete!"));
            log(kTag, QStringLiteral("✅ Cloud separation succeeded: %1 stems").arg(cloud->size()));
            co_return {};
        }
        if (!cloud) {
            log(kTag, QStringLiteral("❌ Cloud separation failed: ") + describe(cloud.error()));
            setStatusMessage(QStringLiteral("Separation failed: ") + cloud.error().description());
            reasons << QStringLiteral("server: ") + oneLine(cloud.error().description());
        } else {
            reasons << QStringLiteral("server: no stems came back");
        }
    }
    // With both routes failed this reads like "Demucs: <error>; server: <error>", and
    // separationWarning puts it in brackets.
    run.separationReason = reasons.join(QStringLiteral("; "));
    setStatusMessage(separationWarning(run.separationReason));

    const Step stored = co_await storeStem(run, input, QStringLiteral("other"));
    if (!stored) co_return stored;
    log(kTag, QStringLiteral("Fallback: copied as single stem"));
    // Set only after the copy succeeded. runImport reads it to show the warning again at the end,
    // in place of the success message.
    run.fellBack = true;
    co_return {};
}

// Stores one audio file as "<name>.wav" in the stems folder, by copy or by conversion. The strings
// are taken by value, so they live in this coroutine's own frame while it is suspended.
QCoro::Task<ImportViewModel::Step> ImportViewModel::storeStem(Run& run, QString source, QString name) {
    const QString stemsDir = run.stemsDir();
    const QString destination = stemsDir + QLatin1Char('/') + name + QStringLiteral(".wav");
    // WAV by content is copied as it is; anything else becomes WAV through
    // FFmpeg, never bytes of another format under a ".wav" name. A file that
    // cannot be read goes to the copy, which says why.
    auto look = [source] { return !QFileInfo(source).isFile() || AudioImportService::isWavFile(source); };
    const bool copyAsIs = co_await onWorker(look);
    if (copyAsIs) {
        auto copy = [source, destination] { return replacingCopy(source, destination); };
        const Status copied = co_await onWorker(copy);
        if (!copied) co_return fail(Failure{copied.error(), copied.error()});
        co_return {};
    }
    const std::shared_ptr<AudioImportService> service = importService;
    if (!service) {
        const auto e = AudioImportService::ImportError::noService();
        co_return fail(Failure{e.description(), e.describe()});
    }
    // Takes the folder and the bare name instead of the destination path used by the copy.
    const auto converted = co_await service->importAudioFileAsync(source, stemsDir, name);
    if (!converted) co_return fail(Failure{converted.error().description(), converted.error().describe()});
    co_return {};
}

// Picks one file to analyse and returns its sections, or the computed ones if there is no file,
// the analysis fails or it finds nothing. Candidates in order: a mix of several stems, then
// vocals, other and bass, then the first stem by name. Holding the mix by shared pointer keeps its
// temporary file there during the analysis.
QCoro::Task<std::vector<SongSection>> ImportViewModel::findSections(Run& run, std::vector<QString> stemNames,
                                                                    std::shared_ptr<AnalysisMix> mix) {
    // The fallback, worked out from tempo, beats and duration; so detection must have run before
    // this call.
    std::vector<SongSection> structure = run.f.buildStructure();
    const QString stemsDir = run.stemsDir();
    QString file;
    QString source;
    // A mix of a single stem adds nothing to that stem, so it is passed over for the stored file.
    if (mix && mix->stems() > 1) {
        file = mix->path();
        source = QStringLiteral("a mix of %1 stems").arg(mix->stems());
    }
    for (const char* preferred : {"vocals", "other", "bass"}) {
        const QString candidate = stemsDir + QLatin1Char('/') + QLatin1String(preferred) + QStringLiteral(".wav");
        // Leaves the loop at once when the mix has been chosen.
        if (!file.isEmpty()) break;
        if (QFileInfo::exists(candidate)) {
            file = candidate;
            break;
        }
    }
    // With only "drums" and "guitar" stored, this takes drums.wav.
    if (file.isEmpty() && !stemNames.empty()) file = stemsDir + QLatin1Char('/') + stemNames.front() + QStringLiteral(".wav");
    if (file.isEmpty()) co_return structure;

    setStatusMessage(QStringLiteral("Analyzing song structure..."));
    if (source.isEmpty()) source = QFileInfo(file).fileName();
    log(kTag, QStringLiteral("🔬 Analyzing sections from ") + oneLine(source));
    const auto analysed = co_await sectionAnalysis().analyzeSectionsAsync(file, run.f.bpm, run.f.timeBeats);
    if (!analysed) {
        log(kTag, QStringLiteral("⚠️ Section analysis failed: ") + oneLine(analysed.error().describe()) +
                      QStringLiteral(" — using heuristic"));
        // A failure is noted for the final status, whereas an empty but successful answer below
        // keeps the computed sections without a note.
        run.undetected << QStringLiteral("the sections were not detected (%1)").arg(analysed.error().shortMessage());
        co_return structure;
    }
    if (analysed->sections.empty()) co_return structure;
    structure.clear();
    for (const auto& s : analysed->sections) structure.push_back(SongSection{s.name.toStdString(), s.startBar, s.endBar, 1});
    log(kTag, QStringLiteral("✅ AI detected %1 sections").arg(analysed->sections.size()));
    co_return structure;
}

} // namespace vellor
