// Printing the member list of a large roster, against reading the same rows
// without printing them (the baseline of this run).
//
//   bench_print DATADIR [--roster N] [--runs N] [--templates DIR]
//
// A private data folder is made under DATADIR with a roster of N members
// (default 5,000). Each run times, in turn:
// - walk: the roster table from first to last row, reading the four printed
//   fields of each row, as the report does;
// - record: the whole report on the recording surface (the engine's own
//   arithmetic, no drawing);
// - pdf: the whole report through the real printer interface into a PDF file.
// Figures are medians over the runs, and ratios against the walk.
#include "benchdata.h"
#include "benchutil.h"

#include "data/datamodule.h"
#include "data/folders.h"
#include "print/printengine.h"
#include "print/printersurface.h"
#include "print/recordingsurface.h"
#include "reports/reports.h"
#include "store/dataerror.h"
#include "store/sqlitelib.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPrinter>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

using namespace BenchUtil;

struct Options
{
    QString dataDir;
    int roster = 5000;
    int runs = 5;
    QString templates = QStringLiteral(SKEDLOG_BUILD_DIR);
};

double walk(DataTable& members)
{
    QElapsedTimer t;
    t.start();
    qsizetype chars = 0;
    members.first();
    while (!members.eof()) {
        for (const char* field : {"callsign", "Name", "location", "current"})
            chars += members.asString(QString::fromLatin1(field)).size();
        members.next();
    }
    const double ms = elapsedMs(t);
    if (chars == 0)
        throw DataError(QStringLiteral("the roster is empty"));
    return ms;
}

int run(const Options& o)
{
    BenchData::RunFolder temp(o.dataDir, QStringLiteral("print"));
    BenchData::NetShape shape;
    shape.roster = o.roster;
    shape.checkins = 100;
    temp.useNetDb(o.templates, shape);

    Tdm d;
    dm = &d;
    const QDate today(2025, 3, 7);
    const QString pdf = temp.filePath(QStringLiteral("roster.pdf"));
    TPrintObject engine;
    std::vector<double> walks, records, pdfs;
    int recordPages = 0;
    int pdfPages = 0;
    for (int r = 0; r < o.runs; ++r) {
        walks.push_back(walk(*d.members));

        RecordingSurface rec;
        engine.setSurface(&rec);
        QElapsedTimer t;
        t.start();
        Reports::PrintMemberList(engine, d, today);
        records.push_back(elapsedMs(t));
        recordPages = rec.pageCount();

        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        PrinterSurface surface(printer);
        engine.setSurface(&surface);
        t.start();
        Reports::PrintMemberList(engine, d, today);
        pdfs.push_back(elapsedMs(t));
        pdfPages = engine.PageNumber;
        engine.setSurface(nullptr);
    }

    const double w = median(walks);
    const double rec = median(records);
    const double p = median(pdfs);
    std::printf("roster=%d runs=%d pages_recorded=%d pages_pdf=%d pdf_bytes=%lld\n", d.members->recordCount(), o.runs,
                recordPages, pdfPages, QFileInfo(pdf).size());
    std::printf("walk_ms=%.2f\nrecord_ms=%.2f\npdf_ms=%.2f\n", w, rec, p);
    std::printf("record_vs_walk=%.2f\npdf_vs_walk=%.2f\npdf_per_page_ms=%.2f\n", ratio(rec, w), ratio(p, w),
                ratio(p, pdfPages));
    return 0;
}

int usage()
{
    return BenchUtil::usage("bench_print DATADIR [--roster N] [--runs N] [--templates DIR]");
}

} // namespace

int main(int argc, char** argv)
{
    ConfigureSqliteLibrary(); // as the program does
    BenchUtil::offscreenByDefault();
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    return BenchUtil::reportErrors("bench_print", [&] {
        Options o;
        const bool ok = CommandLine()
                            .number("--roster", o.roster, 1)
                            .number("--runs", o.runs, 1)
                            .text("--templates", o.templates)
                            .parse(args, o.dataDir);
        return ok ? run(o) : usage();
    });
}
