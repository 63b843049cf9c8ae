#pragma once
// A fake Python interpreter with Demucs, for separation tests (a /bin/sh
// script written with FakeTools::writeScript, so its calls are logged).
//
//   -m demucs -n MODEL -o ROOT INPUT
//       prints a progress bar ("\r 45%|####  |" redraws) on standard error,
//       then acts by $VELLOR_FAKE_DEMUCS:
//         (unset) short WAVs "drums", "bass", "other", "vocals" (and "guitar",
//                 "piano" for htdemucs_6s) in ROOT/MODEL/<INPUT name without
//                 extension>/
//         fail    a traceback on standard error, exit 1
//         nowav   the expected folder, holding only "notes.txt"
//         step2   the expected folder empty, the WAVs in ROOT/MODEL/renamed/
//         step3   the WAVs in ROOT/deep/er/
//         mixed   "vocals.wav", "drums.WAV" and ".wav" in the expected folder
//         hang    starts "sleep" in the background, writes "<shell pid>
//                 <sleep pid>" to $VELLOR_FAKE_DEMUCS_PIDS, and waits
//   anything else: runs its first argument with /bin/sh and the rest as
//       arguments (test scripts stand in for Python scripts).
#include <QByteArray>
#include <QString>

namespace vellor::fakes {

// Writes the fake interpreter at path (folders created) and returns path.
QString writeFakeDemucsPython(const QString& path);

// The bytes of each WAV the fake writes.
QByteArray fakeStemWav();

} // namespace vellor::fakes
