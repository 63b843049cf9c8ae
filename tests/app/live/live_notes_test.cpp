// Lyrics and charts: what the live view finds in a song package, and the
// notes panel's imports and delete, with their failures.
#include "app/state/SongStateFiles.h"
#include "tests/app/live/LiveRig.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <functional>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

namespace vellor::live::test {
namespace {

// A one-page PDF with `line` on it.
void writePdf(const QString& path, const QString& line) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QPdfWriter pdf(path);
    QPainter p(&pdf);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 48));
    p.drawText(QRect(0, 0, pdf.width(), pdf.height() / 4), Qt::AlignCenter, line);
}

// A PDF whose page tree is `depth` levels deep: each level one node of
// pages over the next, the last a page.
QByteArray deepPageTree(int depth) {
    QByteArray pdf = "%PDF-1.7\n";
    std::vector<qsizetype> offsets;
    const auto object = [&](const QByteArray& body) {
        offsets.push_back(pdf.size());
        pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    for (int level = 0; level < depth; ++level) {
        const QByteArray parent = QByteArray::number(level + 1);
        object("<< /Type /Pages /Kids [" + QByteArray::number(level + 3) + " 0 R] /Count 1" +
               (level ? " /Parent " + parent + " 0 R" : QByteArray()) + " >>");
    }
    object("<< /Type /Page /Parent " + QByteArray::number(depth + 1) + " 0 R /MediaBox [0 0 612 792] >>");
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype at : offsets) pdf += QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class LiveNotes : public LiveRig {
protected:
    void SetUp() override {
        writeSong({"a"});
        start();
    }
    QString pick(const char* name) const { return scratch.filePath(QLatin1String(name)); }
    NotesPanelModel& panel() {
        if (!notes) {
            notes = std::make_unique<NotesPanelModel>();
            notes->setApp(app.get());
            notes->setLive(model.get());
        }
        return *notes;
    }
    // Imports a chart and waits until its copy is done.
    void importPdf(const QString& path) {
        panel().importPdf(QUrl::fromLocalFile(path));
        EXPECT_TRUE(waitFor([&] { return !panel().importingPdf(); }));
    }
    void TearDown() override {
        notes.reset();
        LiveRig::TearDown();
    }
    std::unique_ptr<NotesPanelModel> notes;
};

TEST_F(LiveNotes, TheChartIsTheFirstNamedPdfElseAnyPdfFile) {
    writePdf(file("a", "chart.pdf"), "chart");
    writePdf(file("a", "notes.pdf"), "notes");
    auto entry = songEntry("a");
    entry.notes = "Watch the bridge";
    goLive({entry});
    EXPECT_EQ(model->pdfUrl().toLocalFile(), file("a", "notes.pdf"));
    EXPECT_EQ(model->notesContent(), "Watch the bridge"); // no lyrics: the entry's notes
    EXPECT_TRUE(waitFor([&] { return logs.contains("[Notes] ✅ Loaded PDF for: Song a (notes.pdf)"); }));

    QFile::remove(file("a", "chart.pdf"));
    QFile::remove(file("a", "notes.pdf"));
    writePdf(file("a", "SHEET.PDF"), "sheet");
    writeFile(file("a", "lyrics.txt"), "La la la");
    appear();
    EXPECT_EQ(model->pdfUrl().toLocalFile(), file("a", "SHEET.PDF"));
    EXPECT_EQ(model->notesContent(), "La la la");
    EXPECT_TRUE(waitFor([&] { return logs.contains("[Notes] ✅ Found PDF: SHEET.PDF"); }));

    QFile::remove(file("a", "SHEET.PDF"));
    QFile::remove(file("a", "lyrics.txt"));
    appear();
    EXPECT_TRUE(model->pdfUrl().isEmpty());
    EXPECT_EQ(model->notesContent(), "Watch the bridge");
    EXPECT_TRUE(logs.contains("[Notes] No notes found for: Song a"));
}

// Charts open off the main thread. One that cannot be read (a PDF header on
// nothing, a file over the size bound, a PDF cut short) says why and is never
// logged as loaded; a readable one draws its pages, opens again at once when
// stepped onto again, and opens anew once its file changed.
TEST_F(LiveNotes, AChartThatCannotBeReadSaysWhyAndAReadableOneDraws) {
    const QString chart = file("a", "notes.pdf");
    writePdf(pick("good.pdf"), "Am F C G");
    const QByteArray good = bytesOf(pick("good.pdf"));
    struct Case {
        const char* name;
        std::function<void()> write;
        const char* problem; // empty: readable
    };
    const Case cases[] = {
        {"a PDF header on nothing",
         [&] { writeFile(chart, QByteArray("%PDF-1.7\n") + QByteArray(256 * 1024, 'x')); }, "notes.pdf: "},
        {"over the size bound",
         [&] {
             writeFile(chart, "%PDF-1.7\n");
             QFile f(chart);
             ASSERT_TRUE(f.resize(songfiles::kMaxChartBytes + 1)); // sparse: nothing written
         },
         "larger than the 256 MB allowed"},
        {"a PDF cut short", [&] { writeFile(chart, good.left(200)); }, "notes.pdf: "},
        {"a readable chart", [&] { writeFile(chart, good); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QObject context;
        QFile::remove(chart);
        c.write();
        logs.clear();
        goLive({songEntry("a")});
        EXPECT_EQ(model->pdfUrl().toLocalFile(), chart);
        ChartReader& reader = *model->chart();
        ASSERT_TRUE(waitFor([&] { return reader.state() != ChartReader::Status::opening; }));
        if (*c.problem) {
            EXPECT_EQ(reader.state(), ChartReader::Status::unreadable);
            EXPECT_TRUE(reader.problem().contains(QLatin1String(c.problem))) << reader.problem().toStdString();
            EXPECT_TRUE(logs.contains("[Notes] ❌ Cannot read PDF for: Song a (notes.pdf"));
            EXPECT_FALSE(logs.contains("✅ Loaded PDF"));
            EXPECT_EQ(reader.render(0, {100, 100}, &context, [](const QImage&) {}), nullptr);
            continue;
        }
        EXPECT_EQ(reader.state(), ChartReader::Status::ready);
        EXPECT_TRUE(logs.contains("[Notes] ✅ Loaded PDF for: Song a (notes.pdf)"));
        ASSERT_EQ(reader.pageCount(), 1);
        EXPECT_NEAR(reader.pageSize(0).width(), 595, 1); // A4, in points
        QImage page;
        ASSERT_TRUE(reader.render(0, {298, 421}, &context, [&](const QImage& image) { page = image; }));
        ASSERT_TRUE(waitFor([&] { return !page.isNull(); }));
        EXPECT_EQ(page.size(), QSize(298, 421));
        bool inked = false;
        for (int y = 0; y < page.height() && !inked; ++y)
            for (int x = 0; x < page.width() && !inked; ++x) inked = qAlpha(page.pixel(x, y)) > 128;
        EXPECT_TRUE(inked);
    }

    // Stepped onto again: open at once. Its file changed: opened anew.
    goLive({songEntry("a"), songEntry("a")});
    ChartReader& reader = *model->chart();
    ASSERT_TRUE(waitFor([&] { return reader.state() == ChartReader::Status::ready; }));
    const quint64 document = reader.document();
    logs.clear();
    model->nextSong();
    ASSERT_TRUE(waitFor([&] { return logs.contains("[Notes] ✅ Loaded PDF for: Song a (notes.pdf)"); }));
    EXPECT_EQ(model->currentIndex(), 1);
    EXPECT_EQ(reader.state(), ChartReader::Status::ready);
    EXPECT_EQ(reader.document(), document);
    writeFile(chart, QByteArray("%PDF-1.7\n") + QByteArray(1024, 'x'));
    model->previousSong();
    ASSERT_TRUE(waitFor([&] { return reader.state() != ChartReader::Status::opening; }));
    EXPECT_EQ(reader.state(), ChartReader::Status::unreadable);
}

// The programs this test started that name `file` on their command line.
int programsOn(const QString& file) {
    int found = 0;
    for (const QFileInfo& proc : QDir(QStringLiteral("/proc")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(proc.filePath() + QStringLiteral("/stat")), cmdline(proc.filePath() + QStringLiteral("/cmdline"));
        if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> fields = stat.readAll().split(')').value(1).split(' ');
        if (fields.value(2).toLongLong() == ::getpid() && cmdline.readAll().contains(file.toUtf8())) ++found;
    }
    return found;
}

// A chart the PDF library never finishes opening (its page tree 2,000
// levels deep) holds up nothing: when the next chart is wanted its program
// is told to end there and then (not given up at its time limit: its
// opening never ends), and the next chart opens. Asked for again, it is
// tried again, and dropped again.
TEST_F(LiveNotes, AChartThatNeverOpensIsDroppedWhenTheNextIsWanted) {
    const QString deep = pick("deep.pdf"), good = pick("good.pdf");
    writeFile(deep, deepPageTree(2000));
    writePdf(good, "Am F C G");
    ChartReader reader(songfiles::kMaxChartBytes);
    QStringList ended;
    QObject::connect(&reader, &ChartReader::opened, [&](const QString& path, const QString&) { ended << path; });
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        reader.setSource(deep);
        EXPECT_EQ(reader.state(), ChartReader::Status::opening);
        // The program shows its own command line once it has started.
        ASSERT_TRUE(waitFor([&] { return programsOn(deep) == 1; }));
        reader.setSource(good);
        ASSERT_TRUE(waitFor([&] { return reader.state() == ChartReader::Status::ready && programsOn(deep) == 0; }));
        EXPECT_EQ(reader.pageCount(), 1);
        EXPECT_FALSE(ended.contains(deep));
    }
}

TEST_F(LiveNotes, LyricsImportSavesValidTextAndKeepsTheOldOnFailure) {
    goLive({songEntry("a")});
    writeFile(pick("words.txt"), "Verse one\nChorus");
    panel().importLyrics(QUrl::fromLocalFile(pick("words.txt")));
    EXPECT_EQ(model->notesContent(), "Verse one\nChorus");
    EXPECT_EQ(bytesOf(file("a", "lyrics.txt")), "Verse one\nChorus");
    EXPECT_EQ(panel().importError(), "");

    // Text under any ending, or none.
    writeFile(pick("words"), "Verse two\nChorus");
    panel().importLyrics(QUrl::fromLocalFile(pick("words")));
    EXPECT_EQ(bytesOf(file("a", "lyrics.txt")), "Verse two\nChorus");
    writeFile(pick("words.txt"), "Verse one\nChorus");
    panel().importLyrics(QUrl::fromLocalFile(pick("words.txt")));

    // Not UTF-8, or not text at all (these bytes decode as UTF-8 but are a
    // zip archive): refused, and said why.
    QByteArray zip("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10);
    zip += QByteArray(64, '\0');
    for (const auto& [name, bytes, reason] :
         {std::tuple{"bad.txt", QByteArray("caf\xc3\x28", 5), "is not valid UTF-8 text."},
          std::tuple{"song.lrc", zip, "is not a text file."}}) {
        SCOPED_TRACE(name);
        writeFile(pick(name), bytes);
        panel().importLyrics(QUrl::fromLocalFile(pick(name)));
        EXPECT_EQ(panel().importError(), QStringLiteral("Failed to read text file: The file \"%1\" %2").arg(name, reason));
        EXPECT_EQ(model->notesContent(), "Verse one\nChorus");
        EXPECT_EQ(bytesOf(file("a", "lyrics.txt")), "Verse one\nChorus");
        EXPECT_TRUE(logs.contains("[NotesPanel] ❌ Failed to import lyrics: "));
    }

    // The save fails (a folder in the way): the new text stays shown.
    QFile::remove(file("a", "lyrics.txt"));
    QDir().mkpath(file("a", "lyrics.txt"));
    panel().dismissError();
    panel().importLyrics(QUrl::fromLocalFile(pick("words.txt")));
    EXPECT_TRUE(panel().importError().startsWith("The lyrics are shown but were not saved: "))
        << panel().importError().toStdString();
    EXPECT_EQ(model->notesContent(), "Verse one\nChorus");
}

TEST_F(LiveNotes, PdfImportReplacesTheChartOnlyWhenTheCopyWorks) {
    writePdf(file("a", "notes.pdf"), "old chart");
    goLive({songEntry("a")});
    const QByteArray old = bytesOf(file("a", "notes.pdf"));

    // A pick that vanished: the old chart stays.
    importPdf(pick("gone.pdf"));
    EXPECT_TRUE(panel().importError().startsWith("Failed to save PDF: "));
    EXPECT_EQ(bytesOf(file("a", "notes.pdf")), old);
    EXPECT_TRUE(logs.contains("[NotesPanel] ❌ Failed to import PDF: "));

    // A FIFO or random bytes offered as a chart: refused, and said why.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pick("pipe.pdf")).constData(), 0600), 0);
    importPdf(pick("pipe.pdf"));
    EXPECT_EQ(panel().importError(), "Failed to save PDF: pipe.pdf: not a regular file");
    writeFile(pick("noise.pdf"), QByteArray(4096, '\x9c'));
    importPdf(pick("noise.pdf"));
    EXPECT_EQ(panel().importError(), "Failed to save PDF: noise.pdf is not a PDF document");
    EXPECT_EQ(bytesOf(file("a", "notes.pdf")), old);

    // The package's own chart picked again.
    importPdf(file("a", "notes.pdf"));
    EXPECT_EQ(panel().importError(), "");
    EXPECT_EQ(bytesOf(file("a", "notes.pdf")), old);
    EXPECT_TRUE(panel().showPdf());

    // The panel closes while the chart copies, and one opened again is
    // refused a second import: one at a time for the whole app. The copy's
    // end shows the chart in the panel open then.
    writePdf(pick("new.pdf"), "new chart");
    panel().importPdf(QUrl::fromLocalFile(pick("new.pdf")));
    notes.reset();
    panel().toggleView();
    panel().importPdf(QUrl::fromLocalFile(pick("new.pdf")));
    EXPECT_EQ(panel().importError(), "Another chart is still being imported");
    ASSERT_TRUE(waitFor([&] { return !panel().importingPdf(); }));
    EXPECT_EQ(panel().importError(), "");
    EXPECT_EQ(bytesOf(file("a", "notes.pdf")), bytesOf(pick("new.pdf")));
    EXPECT_EQ(model->pdfUrl().toLocalFile(), file("a", "notes.pdf"));
    EXPECT_TRUE(panel().showPdf());
    EXPECT_EQ(QDir(folder("a")).entryList({"*notes*"}, QDir::Files | QDir::Hidden), QStringList{"notes.pdf"});

    // A chart that is a link out of the library: the import replaces the
    // link, never what it points at.
    writePdf(pick("elsewhere.pdf"), "someone else's");
    const QByteArray elsewhere = bytesOf(pick("elsewhere.pdf"));
    QFile::remove(file("a", "notes.pdf"));
    ASSERT_TRUE(QFile::link(pick("elsewhere.pdf"), file("a", "notes.pdf")));
    importPdf(pick("new.pdf"));
    EXPECT_EQ(panel().importError(), "");
    EXPECT_FALSE(QFileInfo(file("a", "notes.pdf")).isSymLink());
    EXPECT_EQ(bytesOf(pick("elsewhere.pdf")), elsewhere);

    // A folder where the chart goes: the copy fails and says so.
    QFile::remove(file("a", "notes.pdf"));
    QDir().mkpath(file("a", "notes.pdf"));
    importPdf(pick("new.pdf"));
    EXPECT_TRUE(panel().importError().startsWith("Failed to save PDF: "));
}

TEST_F(LiveNotes, AClickOnlyEntryHasNoFolderToWriteTo) {
    goLive({clickEntry("Intro", 90)});
    writeFile(pick("words.txt"), "Count it");
    panel().importLyrics(QUrl::fromLocalFile(pick("words.txt")));
    EXPECT_EQ(model->notesContent(), "Count it");
    EXPECT_EQ(panel().importError(), "");
    writePdf(pick("new.pdf"), "chart");
    importPdf(pick("new.pdf"));
    EXPECT_EQ(panel().importError(), "Cannot find song directory");
    EXPECT_TRUE(logs.contains("[NotesPanel] ❌ Cannot find song with id: dummy_"));
}

TEST_F(LiveNotes, DeleteRemovesOnlyTheLyricsAndNotesPdf) {
    writePdf(file("a", "notes.pdf"), "notes");
    writePdf(file("a", "chart.pdf"), "chart");
    writeFile(file("a", "lyrics.txt"), "words");
    goLive({songEntry("a")});
    EXPECT_TRUE(panel().canDelete());
    panel().clearNotes();
    EXPECT_EQ(model->notesContent(), "");
    EXPECT_TRUE(model->pdfUrl().isEmpty());
    EXPECT_FALSE(QFile::exists(file("a", "lyrics.txt")));
    EXPECT_FALSE(QFile::exists(file("a", "notes.pdf")));
    EXPECT_TRUE(QFile::exists(file("a", "chart.pdf")));
    EXPECT_FALSE(panel().canDelete());
}

TEST_F(LiveNotes, SizeAndZoomStayInTheirRanges) {
    goLive({songEntry("a")});
    for (int i = 0; i < 30; ++i) panel().plus();
    EXPECT_EQ(panel().sizeLabel(), "48pt");
    for (int i = 0; i < 30; ++i) panel().minus();
    EXPECT_EQ(panel().sizeLabel(), "10pt");
    panel().toggleView();
    for (int i = 0; i < 30; ++i) panel().plus();
    EXPECT_EQ(panel().sizeLabel(), "300%");
    for (int i = 0; i < 30; ++i) panel().minus();
    EXPECT_EQ(panel().sizeLabel(), "50%");
}

} // namespace
} // namespace vellor::live::test
