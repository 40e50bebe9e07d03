// The lab's archive, against SQLite and against a real PostgreSQL server the test starts itself:
// runs imported from what the program wrote come back with every digit and are stored once;
// find and the chemical resistance chart answer over several tests; what is not a results file,
// a damaged export and an archive of a newer schema are refused; names are data, never SQL; two
// writers at once store each test once.

#include "evaluation/MeasurementExport.h"
#include "evaluation/PermeationMetrics.h"
#include "run/Archive.h"
#include "run/ArchiveImport.h"
#include "support/AppFixture.h"
#include "support/TickRun.h"
#include "support/ArchiveBackend.h"
#include "support/PostgresServer.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUuid>
#include <gtest/gtest.h>
#include <thread>

using namespace korvat;
using korvat::test::ArchiveBackendTest;
using korvat::test::Backend;
using korvat::test::backendName;
using korvat::test::AppFixture;
using korvat::test::PostgresServer;

namespace {

// A short run of cells 1..3 into `csv` with the specimens named, as the operator would.
void runInto(AppFixture& f, const QString& csv, const QStringList& materials) {
    QStringList ini = {"Language/Code=DE", "Measurement/MeasurementSampleTime/s=5", "Measurement/MeasurementInjectionTime/s=3",
                       "Measurement/MeasurementTimePerCell/s=30", "Measurement/LimitFID=0.1", "Calibration/FIDCalArea=450000",
                       "Measurement/RawDataSave=1"};
    for (int k = 0; k < materials.size(); ++k)
        ini << QStringLiteral("Specimen/Material%1=%2").arg(k + 1).arg(materials[k]);
    f.writeIni(ini);
    ASSERT_EQ(f.start(), StartupOutcome::Running);
    f.dialogs.nextFileName = csv;
    f.app().btnSpeichernClick();
    f.app().inputs().edited(Input::Start, "4");
    f.app().inputs().edited(Input::Count, "3");
    f.app().inputs().edited(Input::Cycles, "3");
    f.app().sequencer().btnStartClick();
    korvat::test::tickRunToEnd(f);
    ASSERT_TRUE(f.app().recorder().settle(Millis(10'000)));
}

ArchivedCell cell(int k, const QString& material, const QString& chemical, std::optional<double> bt10, double held) {
    ArchivedCell c;
    c.cell = k;
    c.detector = QStringLiteral("FID");
    c.material = material;
    c.chemical = chemical;
    c.bt10Minutes = bt10;
    c.brokeThrough = bt10.has_value();
    c.heldMinutes = held;
    return c;
}

// Through by its first measurement: broken, no interpolated time, the level the summary gave ("0").
ArchivedCell brokeAtOnce(int k, const QString& material, const QString& chemical) {
    ArchivedCell c = cell(k, material, chemical, std::nullopt, 0);
    c.brokeThrough = true;
    c.level = QStringLiteral("0");
    c.levelLowest = c.levelHighest = 0;
    return c;
}

ArchivedTest archivedTest(const QString& serial, const QDateTime& started, std::vector<ArchivedCell> cells) {
    ArchivedTest t;
    t.testId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    t.instrument = serial;
    t.resultsFile = QStringLiteral("/lab/") + t.testId + QStringLiteral(".csv");
    t.started = started;
    t.detector = QStringLiteral("FID");
    t.plannedMinutes = 480;
    t.source = QStringLiteral("import");
    t.cells = std::move(cells);
    return t;
}

class ArchiveOn : public ArchiveBackendTest {
protected:
    std::unique_ptr<Archive> open() {
        QString error;
        std::unique_ptr<Archive> a = Archive::open(where, &error);
        EXPECT_TRUE(a) << error.toStdString();
        return a;
    }
};

} // namespace

// Two runs the program wrote, imported: the measurements come back as the run's own export had
// them (every digit), the figures as the results file gives them, each run once however often
// it is imported, and a run whose export is gone gets the same id every time.
TEST_P(ArchiveOn, ImportedRunsComeBackWholeAndOnce) {
    AppFixture first, second;
    runInto(first, first.dir + "Nitril.csv", {"Nitril 0.12", "Nitril 0.12", "Latex"});
    runInto(second, second.dir + "Butyl.csv", {"Butyl", "Butyl", "Butyl"});
    std::unique_ptr<Archive> archive = open();
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->schemaVersion(), kArchiveSchemaVersion);

    const ImportedFile imported = archivedTestsOf(first.dir + "Nitril.csv");
    ASSERT_TRUE(imported.ok) << imported.error.toStdString();
    ASSERT_EQ(imported.tests.size(), 1u);
    QString error;
    ASSERT_EQ(archive->store(imported.tests[0], &error), Archive::Stored::Added) << error.toStdString();
    EXPECT_EQ(archive->store(imported.tests[0], &error), Archive::Stored::AlreadyThere);
    const ImportedFile again = archivedTestsOf(first.dir + "Nitril.csv");
    EXPECT_EQ(archive->store(again.tests[0], &error), Archive::Stored::AlreadyThere);

    const QString id = imported.tests[0].testId;
    EXPECT_EQ(id, first.app().run().testId);
    const std::optional<ArchivedTest> loaded = archive->load(id, &error);
    ASSERT_TRUE(loaded) << error.toStdString();
    EXPECT_EQ(loaded->instrument, QStringLiteral("SN4A01-0815"));
    EXPECT_EQ(loaded->measurements.size(), 9u);
    QByteArray exported = exportHeaderLine();
    for (const ExportRecord& r : loaded->measurements)
        exported += exportRowLine(r);
    EXPECT_EQ(exported, korvat::test::readBytes(first.dir + "Nitril_measurements.csv"));
    ASSERT_EQ(loaded->cells.size(), 3u);
    EXPECT_EQ(loaded->cells, imported.tests[0].cells);
    EXPECT_EQ(loaded->cells[2].material, QStringLiteral("Latex"));

    // The second run without its export: rows from the results file, an id derived from the run.
    ASSERT_TRUE(QFile::remove(second.dir + "Butyl_measurements.csv"));
    const ImportedFile butyl = archivedTestsOf(second.dir + "Butyl.csv");
    ASSERT_TRUE(butyl.ok) << butyl.error.toStdString();
    EXPECT_EQ(butyl.tests[0].testId, archivedTestsOf(second.dir + "Butyl.csv").tests[0].testId);
    EXPECT_NE(butyl.tests[0].testId, second.app().run().testId);
    ASSERT_EQ(archive->store(butyl.tests[0], &error), Archive::Stored::Added) << error.toStdString();

    EXPECT_EQ(archive->find({}).size(), 2u);
    ArchiveFilter latex;
    latex.material = QStringLiteral("LATEX");
    const std::vector<TestListing> found = archive->find(latex);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].testId, id);
    EXPECT_EQ(found[0].materials, (QStringList{"Nitril 0.12", "Latex"}));
    EXPECT_EQ(found[0].measurements, 9);
    ArchiveFilter later;
    later.since = QDateTime(QDate(2026, 1, 16), QTime(0, 0));
    EXPECT_TRUE(archive->find(later).empty());
    EXPECT_EQ(archive->idsStartingWith(id.left(8)), QStringList{id});
}

// The chart: per material and chemical over every test, the weakest specimen decides the level;
// with none broken through the level is a lower bound from the shortest exposure held.
TEST_P(ArchiveOn, TheChartJudgesEachMaterialByItsWeakestSpecimen) {
    std::unique_ptr<Archive> archive = open();
    ASSERT_TRUE(archive);
    const QDateTime jan(QDate(2026, 1, 10), QTime(9, 0), QTimeZone::utc());
    QString error;
    const ArchivedTest tests[] = {
        archivedTest("A1", jan, {cell(1, "Nitril", "Toluol", 95.0, 95), cell(2, "Nitril", "Toluol", 70.0, 70), cell(3, "Latex", "Toluol", 4.0, 4)}),
        archivedTest("B2", jan.addDays(30), {cell(1, "nitril ", "toluol", 250.0, 250), cell(2, "Butyl", "Toluol", std::nullopt, 480),
                                     cell(3, "Butyl", "Toluol", std::nullopt, 300)}),
        archivedTest("B2", jan.addDays(60), {cell(1, "Nitril", "Methanol", std::nullopt, 480)}),
        // Through by the first measurement: no time, its cell's own level; the others held.
        archivedTest("C3", jan, {brokeAtOnce(1, "Vinyl", "Aceton"), cell(2, "Vinyl", "Aceton", std::nullopt, 480)}),
    };
    for (const ArchivedTest& t : tests)
        ASSERT_EQ(archive->store(t, &error), Archive::Stored::Added) << error.toStdString();

    const std::vector<ChartLine> lines = archive->chart({});
    ASSERT_EQ(lines.size(), 5u);
    struct Expected {
        const char* material;
        const char* chemical;
        int specimens, tests, level;
        std::optional<double> lowest;
        bool atLeast;
    } expected[] = {
        {"Butyl", "Toluol", 2, 1, levelForBreakthrough(300), std::nullopt, true},
        {"Latex", "Toluol", 1, 1, levelForBreakthrough(4), 4.0, false},
        {"Nitril", "Methanol", 1, 1, levelForBreakthrough(480), std::nullopt, true},
        {"Nitril", "Toluol", 3, 2, levelForBreakthrough(70), 70.0, false},
        {"Vinyl", "Aceton", 2, 1, 0, std::nullopt, false},
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(expected[i].material);
        EXPECT_EQ(lines[i].material.trimmed().toLower(), QString(expected[i].material).toLower());
        EXPECT_EQ(lines[i].chemical.toLower(), QString(expected[i].chemical).toLower());
        EXPECT_EQ(lines[i].specimens, expected[i].specimens);
        EXPECT_EQ(lines[i].tests, expected[i].tests);
        EXPECT_EQ(lines[i].level, expected[i].level);
        EXPECT_EQ(lines[i].lowestBt10, expected[i].lowest);
        EXPECT_EQ(lines[i].levelAtLeast, expected[i].atLeast);
    }
    EXPECT_EQ(levelForBreakthrough(70), 3);
    ArchiveFilter b2;
    b2.serial = QStringLiteral("B2");
    b2.chemical = QStringLiteral("TOLUOL");
    EXPECT_EQ(archive->chart(b2).size(), 2u);
    const QByteArray csv = chartCsv(lines);
    EXPECT_TRUE(csv.contains("\r\nNitril,Toluol,3,70.0,,3,2\r\n")) << csv.constData();
    EXPECT_TRUE(csv.contains("\r\nButyl,Toluol,>=5,,300.0,2,1\r\n")) << csv.constData();
    EXPECT_TRUE(csv.contains("\r\nVinyl,Aceton,0,,,2,1\r\n")) << csv.constData();
}

// Names are data: quotes, semicolons and SQL in a material or chemical are stored and found as
// they are, and the tables are still there.
TEST_P(ArchiveOn, NamesAreBoundNeverPastedIntoSql) {
    std::unique_ptr<Archive> archive = open();
    ASSERT_TRUE(archive);
    const QString evil = QStringLiteral("Nitril'); DROP TABLE tests; --");
    const QString percent = QStringLiteral("50% \"Vinyl\"_x");
    QString error;
    ASSERT_EQ(archive->store(archivedTest("X'9", QDateTime::currentDateTimeUtc(), {cell(1, evil, percent, 12.5, 12.5)}), &error),
              Archive::Stored::Added)
        << error.toStdString();
    ArchiveFilter f;
    f.material = evil;
    f.chemical = percent;
    f.serial = QStringLiteral("X'9");
    const std::vector<TestListing> found = archive->find(f);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].materials, QStringList{evil});
    ArchiveFilter like;
    like.chemical = QStringLiteral("50%");
    EXPECT_TRUE(archive->find(like).empty());
    EXPECT_TRUE(archive->idsStartingWith(QStringLiteral("%")).isEmpty());
    EXPECT_EQ(archive->find({}).size(), 1u);
}

// Two writers at once (two instruments' programs): each stores its own tests and the one test
// both send, which ends up there once.
TEST_P(ArchiveOn, TwoWritersAtOnceStoreEachTestOnce) {
    std::unique_ptr<Archive> setup = open();
    ASSERT_TRUE(setup);
    const ArchivedTest shared = archivedTest("S", QDateTime::currentDateTimeUtc(), {cell(1, "Nitril", "Aceton", 20.0, 20)});
    std::atomic<int> added{0}, there{0}, failed{0};
    auto writer = [&](const QString& serial) {
        QString error;
        std::unique_ptr<Archive> a = Archive::open(where, &error);
        if (!a) {
            ++failed;
            return;
        }
        for (int i = 0; i < 20; ++i) {
            ArchivedTest t = archivedTest(serial, QDateTime::currentDateTimeUtc(), {cell(1, "Nitril", "Aceton", 30.0 + i, 30 + i)});
            for (int m = 1; m <= 5; ++m) {
                ExportRecord r;
                r.testId = t.testId;
                r.measurement = m;
                r.moment = t.started.addSecs(60 * m);
                r.position = 4;
                r.cell = 1;
                t.measurements.push_back(r);
            }
            (a->store(t, &error) == Archive::Stored::Added ? added : failed)++;
            if (i == 10) {
                const Archive::Stored s = a->store(shared, &error);
                (s == Archive::Stored::Added ? added : s == Archive::Stored::AlreadyThere ? there : failed)++;
            }
        }
    };
    std::thread one(writer, QStringLiteral("ONE")), two(writer, QStringLiteral("TWO"));
    one.join();
    two.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(added.load(), 41);
    EXPECT_EQ(there.load(), 1);
    EXPECT_EQ(setup->find({}).size(), 41u);
    ArchiveFilter s;
    s.serial = QStringLiteral("S");
    EXPECT_EQ(setup->find(s).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Backends, ArchiveOn, ::testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

// What is not a results file, or a run whose export is damaged, is refused with file and line and
// nothing of it is stored; an archive of a newer schema is refused with a message.
TEST(ArchiveRefuses, WhatItCannotTrust) {
    QTemporaryDir folder;
    const QString dir = folder.path() + "/";
    korvat::test::writeFile(dir + "notes.csv", "Einkaufsliste;Milch\r\nBrot;2\r\n");
    const ImportedFile notes = archivedTestsOf(dir + "notes.csv");
    EXPECT_FALSE(notes.ok);
    EXPECT_TRUE(notes.error.startsWith(dir + "notes.csv")) << notes.error.toStdString();
    EXPECT_TRUE(notes.tests.empty());

    AppFixture f;
    runInto(f, f.dir + "Glove.csv", {"Nitril"});
    QByteArray bytes = korvat::test::readBytes(f.dir + "Glove_measurements.csv");
    bytes.replace(",SN4A01-0815,4,", ",SN4A01-0815,vier,");
    korvat::test::writeFile(f.dir + "Glove_measurements.csv", bytes);
    const ImportedFile damaged = archivedTestsOf(f.dir + "Glove.csv");
    EXPECT_FALSE(damaged.ok);
    EXPECT_EQ(damaged.error, f.dir + "Glove_measurements.csv: line 5: a number or flag does not read");

    const QString path = dir + "newer.sqlite";
    {
        QString error;
        ASSERT_TRUE(Archive::open(path, &error)) << error.toStdString();
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bump");
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        QSqlQuery(db).exec("UPDATE schema_info SET version = 7");
        db.close();
    }
    QSqlDatabase::removeDatabase("bump");
    QString error;
    EXPECT_FALSE(Archive::open(path, &error));
    EXPECT_TRUE(error.contains("version 7, newer than this program's (1)")) << error.toStdString();
    EXPECT_FALSE(Archive::open("postgresql://lab:secret@server/archive", &error));
    EXPECT_TRUE(error.contains("must not hold a password")) << error.toStdString();
}

// Two instruments' programs put their runs into the lab's server as they go; the server goes
// down during the second instrument's run and comes back after it: the runs go on meanwhile,
// their measurements wait in each program's own file, and the server ends up with every
// measurement of both runs exactly once.
TEST(ArchiveLive, RunsReachTheServerOnceItIsBackEachMeasurementOnce) {
    if (!PostgresServer::available())
        GTEST_SKIP() << "PostgreSQL server not installed (scripts/deps installs it)";
    PostgresServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    const QStringList ini = {"Language/Code=DE", "Measurement/MeasurementSampleTime/s=5", "Measurement/MeasurementInjectionTime/s=3",
                             "Measurement/MeasurementTimePerCell/s=30", "Measurement/LimitFID=0.1",
                             "Calibration/FIDCalArea=450000", "Specimen/Material1=Nitril",
                             "Archive/Database=" + server.address()};
    AppFixture one, two;
    std::size_t downAt = 0;
    for (AppFixture* f : {&one, &two}) {
        f->archiveFile = f->dir + "archive.sqlite";
        f->writeIni(ini);
        ASSERT_EQ(f->start(), StartupOutcome::Running);
        ASSERT_TRUE(f->app().archive());
        f->dialogs.nextFileName = f->dir + "Run.csv";
        f->app().btnSpeichernClick();
        f->app().inputs().edited(Input::Start, "4");
        f->app().inputs().edited(Input::Count, "3");
        f->app().inputs().edited(Input::Cycles, "3");
        f->app().sequencer().btnStartClick();
        const Millis until = f->clock.monotonicNow() + Millis(4 * 3600 * 1000);
        while (f->app().sequencer().running() && f->clock.monotonicNow() < until) {
            f->clock.advance(Millis(90));
            QCoreApplication::processEvents();
            f->app().Timer1Timer();
            // The server goes down after the second program's fourth measurement.
            if (f == &two && downAt == 0 && f->app().run().measurements().size() == 4) {
                ASSERT_TRUE(f->app().archive()->settle(Millis(20'000)));
                server.stop();
                downAt = 4;
            }
        }
        EXPECT_FALSE(f->app().sequencer().running());
        EXPECT_EQ(f->app().run().measurements().size(), 9u);
        if (f == &one) {
            EXPECT_TRUE(f->app().archive()->settle(Millis(20'000)));
        }
    }
    // While the server is down the second program says so and keeps what waits.
    EXPECT_FALSE(two.app().archive()->settle(Millis(3'000)));
    EXPECT_FALSE(two.app().archive()->health().remoteError.isEmpty());
    EXPECT_EQ(two.app().archive()->health().unsent, 1);
    ASSERT_TRUE(server.resume(&error)) << error.toStdString();
    ASSERT_TRUE(two.app().archive()->settle(Millis(30'000))) << two.app().archive()->health().remoteError.toStdString();
    EXPECT_EQ(two.app().archive()->health().unsent, 0);

    std::unique_ptr<Archive> lab = Archive::open(server.address(), &error);
    ASSERT_TRUE(lab) << error.toStdString();
    const std::vector<TestListing> tests = lab->find({});
    ASSERT_EQ(tests.size(), 2u);
    for (AppFixture* f : {&one, &two}) {
        const std::optional<ArchivedTest> t = lab->load(f->app().run().testId, &error);
        ASSERT_TRUE(t) << error.toStdString();
        QList<int> numbers;
        for (const ExportRecord& r : t->measurements)
            numbers << r.measurement;
        EXPECT_EQ(numbers, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
        EXPECT_EQ(t->source, QStringLiteral("run"));
        // The figures as the run's own summary has them at its end.
        ASSERT_EQ(t->cells.size(), f->app().run().summaries().size());
        EXPECT_EQ(t->cells[0].material, QStringLiteral("Nitril"));
        EXPECT_EQ(t->cells[0].measurements, f->app().run().summaries()[0].metrics.measurements);
        // The program's own file holds the same.
        std::unique_ptr<Archive> own = Archive::open(f->archiveFile, &error);
        ASSERT_TRUE(own) << error.toStdString();
        EXPECT_EQ(own->lastMeasurement(t->testId), 9);
    }
}
