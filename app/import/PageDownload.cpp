/*
 * Supplies the pure and file-level steps of a page download, which the import service and the view
 * model string together. An address passes the scheme check first, then becomes either a yt-dlp
 * command line or a server submission URL. While yt-dlp runs, its raw bytes go through a line
 * splitter that yields percentages and into a bounded tail used for failure text. Afterwards the
 * folder is searched for audio, and the info file's title is reduced to a file name. Only the
 * splitter and the tail carry state between calls.
 */
#include "app/import/PageDownload.h"

#include "app/services/ServerJob.h"
#include "platform/core/Json.h"
#include "platform/core/Numeric.h"
#include "platform/core/SafeFile.h"
#include "platform/core/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace vellor::pagedownload {

namespace {

// A line longer than this without a line break is yt-dlp misbehaving: the
// start is let go so the reader's memory stays bounded.
constexpr qsizetype kLongestLine = 64 * 1024;
// Counted before ".wav" is added. cleanTitle leaves only ASCII, so this is also the length in
// bytes.
constexpr qsizetype kLongestTitle = 200;

const QStringList& convertibleExtensions() {
    static const QStringList list{QStringLiteral("m4a"), QStringLiteral("mp3"), QStringLiteral("webm"),
                                  QStringLiteral("opus"), QStringLiteral("ogg")};
    return list;
}

// The digits must touch the "%": "[download]  45.3% of" gives 45.3, while a marked line without a
// percentage, such as a destination line, gives nothing.
std::optional<double> percentOf(const QByteArray& line) {
    if (!line.contains("[download]")) return std::nullopt;
    const QString text = text::decodeUtf8Strict(line);
    if (text.isEmpty()) return std::nullopt;
    static const QRegularExpression number(QStringLiteral("([0-9]+\\.?[0-9]*)%"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = m.captured(1).toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

// Compares code units with ASCII ranges, so accented letters and both halves of a surrogate pair
// are dropped.
bool keptInTitle(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u' ' ||
           u == u'.' || u == u'_' || u == u'-';
}

} // namespace

bool isDownloadableAddress(const QString& address) {
    const QUrl url(address, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QStringList ytdlpArguments(const QString& address, const QString& outputDir, const QString& ffmpegPath) {
    // The output template is read by yt-dlp as a format: a "%" in the
    // folder's own path must stay a "%".
    QString folder = outputDir;
    // "/music/50%" becomes "/music/50%%". Only the folder is doubled, because "%(ext)s" below has
    // to stay a field.
    folder.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // "--newline" puts each progress report on its own line for ProgressReader, and
    // "--write-info-json" creates the file titleFromInfoFile reads.
    return {QStringLiteral("--no-playlist"),
            QStringLiteral("-x"),
            QStringLiteral("--audio-format"),
            QStringLiteral("wav"),
            QStringLiteral("--audio-quality"),
            QStringLiteral("0"),
            QStringLiteral("--ffmpeg-location"),
            QFileInfo(ffmpegPath).absolutePath(),
            QStringLiteral("-o"),
            folder + QLatin1Char('/') + QLatin1String(kTempBaseName) + QStringLiteral(".%(ext)s"),
            QStringLiteral("--progress"),
            QStringLiteral("--newline"),
            QStringLiteral("--write-info-json"),
            QStringLiteral("--"),
            address};
}

std::vector<double> ProgressReader::feed(const QByteArray& chunk) {
    std::vector<double> found;
    pending_ += chunk;
    qsizetype start = 0;
    for (qsizetype i = 0; i < pending_.size(); ++i) {
        const char c = pending_.at(i);
        // "\r\n" counts as two breaks. The empty line between them holds no marker, so percentOf
        // ignores it.
        if (c != '\n' && c != '\r') continue;
        if (const auto p = percentOf(pending_.mid(start, i - start))) found.push_back(*p);
        start = i + 1;
    }
    // What follows the last break stays for the next chunk; with no break at all, start is 0 and
    // nothing is removed.
    pending_.remove(0, start);
    // Only an unfinished line can be left here: 70000 pending bytes lose their first 4464.
    if (pending_.size() > kLongestLine) pending_.remove(0, pending_.size() - kLongestLine);
    return found;
}

QString progressStatus(double percent) {
    return QStringLiteral("Downloading... %1%").arg(saturatingCast<long long>(percent));
}

// 45.3 gives 0.453 and 150 gives 1. clamp would not bound a NaN, but percentOf passes finite
// values only.
double progressFraction(double percent) { return std::clamp(percent / 100.0, 0.0, 1.0); }

void OutputTail::append(const QByteArray& chunk) {
    bytes_ += chunk;
    // With a capacity of 10, 8 bytes held and 5 arriving make 13, so the oldest 3 go.
    if (bytes_.size() > capacity_) bytes_.remove(0, bytes_.size() - capacity_);
}

QString OutputTail::text() const {
    // UTF-8 continuation bytes have the top bits 10. If the cut fell inside a two-byte "é", its
    // second byte is skipped here but still counted by size().
    qsizetype start = 0;
    while (start < bytes_.size() && (static_cast<unsigned char>(bytes_.at(start)) & 0xC0) == 0x80) ++start;
    return QString::fromUtf8(bytes_.constData() + start, bytes_.size() - start);
}

std::optional<QString> titleFromInfoFile(const QString& path, qint64 maxBytes) {
    const auto read = readRegularFile(path, {}, maxBytes);
    if (!read) return std::nullopt;
    const QByteArray& bytes = *read;
    const auto info = json::tryParse(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
    if (!info || !info->is_object()) return std::nullopt;
    const auto title = info->find("title");
    if (title == info->end() || !title->is_string()) return std::nullopt;
    return QString::fromStdString(title->get<std::string>());
}

// " ..Café/Live! " is filtered to " ..CafLive ", then loses its leading space and dots and its
// trailing space, giving "CafLive".
QString cleanTitle(const QString& title) {
    QString out;
    for (const QChar c : title)
        if (keptInTitle(c)) out.append(c);
    // No hidden file, no name made of dots, no name too long for the disk.
    while (!out.isEmpty() && (out.front() == QLatin1Char('.') || out.front() == QLatin1Char(' '))) out.remove(0, 1);
    // Must come before the trailing spaces are dropped, since the cut can leave a space at the
    // end.
    out.truncate(kLongestTitle);
    while (out.endsWith(QLatin1Char(' '))) out.chop(1);
    return out.isEmpty() ? QString::fromLatin1(kFallbackTitle) : out;
}

QString resultFileName(const std::optional<QString>& title) {
    return cleanTitle(title.value_or(QString::fromLatin1(kFallbackTitle))) + QStringLiteral(".wav");
}

Leftovers findLeftovers(const QString& folder) {
    Leftovers found;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
    // yt-dlp's own name for the extracted audio wins over a "*.temp.wav" that
    // an extraction cut short may have left.
    const QString exact = QLatin1String(kTempBaseName) + QStringLiteral(".wav");
    // A separate first pass, because in name order "yt_download_temp.temp.wav" comes before
    // "yt_download_temp.wav".
    for (const QFileInfo& entry : entries)
        if (entry.fileName() == exact) found.wav = entry.absoluteFilePath();
    for (const QFileInfo& entry : entries) {
        if (!entry.fileName().startsWith(QLatin1String(kTempBaseName))) continue;
        // suffix() is the text after the last dot, so "yt_download_temp.temp.wav" counts as "wav".
        if (!found.wav && entry.suffix() == QLatin1String("wav")) found.wav = entry.absoluteFilePath();
        if (!found.toConvert && convertibleExtensions().contains(entry.suffix().toLower()))
            found.toConvert = entry.absoluteFilePath();
    }
    return found;
}

QByteArray queryValue(const QString& address) { return QUrl::toPercentEncoding(address); }

std::optional<QUrl> submitUrl(const QString& base, const QString& address) {
    // The encoded value is plain ASCII, so fromLatin1 loses nothing: "v=1&t=2" travels as
    // "v%3D1%26t%3D2".
    return serverjob::serverUrl(base + QStringLiteral("/download-url?url=") + QString::fromLatin1(queryValue(address)) +
                                QStringLiteral("&separate=false"));
}

} // namespace vellor::pagedownload
