#pragma once
// The parts of a page download that need neither a child process nor the
// network: which addresses may be downloaded, yt-dlp's command line, its
// progress lines, the output kept for a failure message, the title and file
// name of the result, and the analysis server's submission address.
//
// yt-dlp writes into the download's own folder under the base name
// "yt_download_temp": the media ("yt_download_temp.webm", then
// "yt_download_temp.wav" after the extraction) and its info file
// ("yt_download_temp.info.json"), whose "title" names the result.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <vector>

namespace vellor::pagedownload {

inline constexpr char kTempBaseName[] = "yt_download_temp";
inline constexpr char kFallbackTitle[] = "Downloaded Song";
inline constexpr char kOnlyWebAddresses[] = "Only http and https addresses can be downloaded";

// An address (already trimmed) that may be handed to yt-dlp or the server:
// read tolerantly, with the scheme http or https and a host.
bool isDownloadableAddress(const QString& address);

// yt-dlp's arguments. The address comes last, after "--", so no text can
// become an option; FFmpeg's folder is the one holding `ffmpegPath`.
QStringList ytdlpArguments(const QString& address, const QString& outputDir, const QString& ffmpegPath);

// Reads progress from yt-dlp's standard output as it arrives: a line is
// taken once complete (chunks may end anywhere), and a line holding
// "[download]" gives the first number written before a "%".
class ProgressReader {
public:
    // The percentages completed lines of this chunk report, in order.
    std::vector<double> feed(const QByteArray& chunk);

private:
    QByteArray pending_;
};

// "Downloading... 45%" for 45.3 (the whole part).
QString progressStatus(double percent);
// The progress bar's fraction for a percentage: 0 to 1.
double progressFraction(double percent);

// What the child wrote on both pipes, in the order it arrived, keeping the
// last `capacity` bytes.
class OutputTail {
public:
    static constexpr qsizetype kDefaultCapacity = qsizetype(1) << 20;
    explicit OutputTail(qsizetype capacity = kDefaultCapacity) : capacity_(capacity) {}
    void append(const QByteArray& chunk);
    // The bytes kept, as text (a character cut at the start is dropped;
    // bytes that are not UTF-8 become U+FFFD).
    QString text() const;
    qsizetype size() const { return bytes_.size(); }

private:
    qsizetype capacity_;
    QByteArray bytes_;
};

// The "title" string of yt-dlp's info file; none when the file is missing,
// larger than maxBytes, not a JSON object or has no string title.
std::optional<QString> titleFromInfoFile(const QString& path, qint64 maxBytes = qint64(64) << 20);

// A title as a file's base name: only ASCII letters and digits, spaces, ".",
// "_" and "-" are kept, spaces at both ends and dots at the start dropped,
// at most 200 characters; "Downloaded Song" when nothing is left.
QString cleanTitle(const QString& title);
// cleanTitle(title, else "Downloaded Song") + ".wav".
QString resultFileName(const std::optional<QString>& title);

// The files yt-dlp left in `folder`: the WAV result ("yt_download_temp.wav",
// else the first "yt_download_temp*.wav" by name), and the first one to
// convert ("yt_download_temp*" with the extension m4a, mp3, webm, opus or
// ogg in any case). Regular files only. Blocking.
struct Leftovers {
    std::optional<QString> wav;
    std::optional<QString> toConvert;
};
Leftovers findLeftovers(const QString& folder);

// The page address as one query value: everything but A-Z, a-z, 0-9, "-",
// ".", "_" and "~" percent-encoded (UTF-8), so "&", "=", "?", "#" and "+"
// stay inside the value.
QByteArray queryValue(const QString& address);
// base + "/download-url?url=" + queryValue(address) + "&separate=false";
// none when that is no http(s) address.
std::optional<QUrl> submitUrl(const QString& base, const QString& address);

} // namespace vellor::pagedownload
