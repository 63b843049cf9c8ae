// vellor-chart: opens one chart (a PDF file) and tells its pages' sizes, or
// draws one of its pages, then ends. The live screen runs it for every
// opening and every drawing, and ends it when no longer wanted or past its
// time, whatever the PDF library is doing.
//
//   vellor-chart pages <file> <most bytes> <most pages>
//     standard output: "pages <n>", then "<width> <height>" (points) for
//     each of the first <most pages> pages.
//   vellor-chart draw <file> <most bytes> <page> <width> <height>
//     standard output: the page drawn <width> x <height> pixels big, as
//     32-bit premultiplied ARGB words, rows top to bottom, no padding.
//
// A file that cannot be read: exit code 2 and one line on standard output,
// why (short, lower case). Bad arguments: exit code 64. The process runs
// below the stage's threads and within kMostMemory of address space, so a
// page that asks for more fails rather than taking the machine's memory.
#include "platform/core/SafeFile.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPdfDocument>

#include <sys/resource.h>

#include <cstdio>
#include <string>

namespace {

constexpr rlim_t kMostMemory = rlim_t(1536) * 1024 * 1024;
constexpr int kNice = 10;
constexpr int kUnreadable = 2, kUsage = 64;

QString why(QPdfDocument::Error error) {
    switch (error) {
    case QPdfDocument::Error::IncorrectPassword: return QStringLiteral("locked with a password");
    case QPdfDocument::Error::UnsupportedSecurityScheme: return QStringLiteral("encrypted in a way that cannot be read");
    case QPdfDocument::Error::InvalidFileFormat: return QStringLiteral("not a valid PDF document");
    case QPdfDocument::Error::FileNotFound: return QStringLiteral("it cannot be opened");
    default: return QStringLiteral("damaged, or it holds no page");
    }
}

int unreadable(const QString& reason) {
    std::fputs((reason + QLatin1Char('\n')).toUtf8().constData(), stdout);
    return kUnreadable;
}

bool write(const char* data, std::size_t size) { return std::fwrite(data, 1, size, stdout) == size; }

} // namespace

int main(int argc, char** argv) {
    const rlimit memory{kMostMemory, kMostMemory};
    ::setrlimit(RLIMIT_AS, &memory);
    ::setpriority(PRIO_PROCESS, 0, kNice);
    // No window is ever made: the offscreen platform unless told otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool pages = args.size() == 5 && args[1] == QLatin1String("pages");
    const bool draw = args.size() == 7 && args[1] == QLatin1String("draw");
    bool ok = pages || draw;
    const qint64 mostBytes = ok ? args[3].toLongLong(&ok) : 0;
    if (!ok) {
        std::fputs("usage: vellor-chart pages <file> <most bytes> <most pages>\n"
                   "       vellor-chart draw <file> <most bytes> <page> <width> <height>\n",
                   stderr);
        return kUsage;
    }

    auto bytes = vellor::readRegularFile(args[2], {}, mostBytes);
    if (!bytes) return unreadable(bytes.error().reason);
    QBuffer buffer(&*bytes);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument pdf;
    pdf.load(&buffer);
    if (pdf.status() != QPdfDocument::Status::Ready || pdf.pageCount() < 1) return unreadable(why(pdf.error()));

    if (pages) {
        const int count = std::min(pdf.pageCount(), std::max(args[4].toInt(), 0));
        std::string out = "pages " + std::to_string(count) + "\n";
        for (int i = 0; i < count; ++i) {
            const QSizeF size = pdf.pagePointSize(i);
            out += QByteArray::number(size.width(), 'g', 10).toStdString() + " " +
                   QByteArray::number(size.height(), 'g', 10).toStdString() + "\n";
        }
        return write(out.data(), out.size()) ? 0 : 1;
    }

    bool pageOk = false, widthOk = false, heightOk = false;
    const int page = args[4].toInt(&pageOk);
    const QSize pixels(args[5].toInt(&widthOk), args[6].toInt(&heightOk));
    if (!pageOk || !widthOk || !heightOk || pixels.isEmpty()) return kUsage;
    if (page < 0 || page >= pdf.pageCount()) return unreadable(QStringLiteral("it has no page %1").arg(page + 1));
    QImage image = pdf.render(page, pixels);
    if (image.isNull()) return unreadable(QStringLiteral("page %1 cannot be drawn").arg(page + 1));
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    if (image.size() != pixels) image = image.scaled(pixels);
    for (int y = 0; y < image.height(); ++y)
        if (!write(reinterpret_cast<const char*>(image.constScanLine(y)), std::size_t(image.width()) * 4)) return 1;
    return std::fflush(stdout) == 0 ? 0 : 1;
}
