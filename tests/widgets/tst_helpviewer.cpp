/*
 * Opens help by context number, through ShowHelp() or the F1 key, and checks which page appears,
 * how the keyboard moves through it and what is announced. initTestCase() runs once before the
 * rest and sets up what they share: the program folder the pages are found under, and the F1 and
 * accessibility handling installed on the application. The viewer is one window that is reused,
 * reachable through the global helpfrm, and the announcement history is global too, so a test that
 * counts announcements clears it first.
 */
#include "data/folders.h"
#include "widgets/accessibility.h"
#include "widgets/announce.h"
#include "widgets/helpviewer.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

class TestHelpViewer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        InitFolders();
        // The build copies the help pages beside the program's build output.
        ProgramFolder = QDir::toNativeSeparators(QStringLiteral(SKEDLOG_BUILD_DIR)) + PathSeparator;
        // Installed on the application, not on a window, so F1 also works in widgets that the
        // tests create later.
        InstallHelpKey(qApp);
        InstallAccessibility(qApp);
    }

    // By ear: the help is a window, its page is read as it opens (a name
    // would be read instead), the arrows move a caret through it, and a link
    // that Tab reaches is said.
    void readByKeyboard()
    {
        Thelpfrm* help = ShowHelp(HelpContext::QuickSearch);
        QVERIFY(QTest::qWaitForWindowActive(help));
        QCOMPARE(QAccessible::queryAccessibleInterface(help)->role(), QAccessible::Window);
        QVERIFY(help->browser->accessibleName().isEmpty());
        QVERIFY(!QAccessible::queryAccessibleInterface(help->browser)->textInterface()->text(0, 20).isEmpty());
        help->browser->setFocus();
        // The position is taken after the focus is set, so the comparison below measures only what
        // the Down key did.
        const int top = help->browser->textCursor().position();
        QTest::keyClick(help->browser, Qt::Key_Down);
        QVERIFY(help->browser->textCursor().position() > top);
        // Drops what was said while the window opened, so the counts below are exact: 1 after Tab,
        // 2 after Return.
        Announce::clearHistory();
        QTest::keyClick(help->browser, Qt::Key_Tab);
        QTRY_COMPARE(Announce::history().size(), 1);
        // Tab leaves the link it reached selected, so the selection gives the text that should
        // have been spoken.
        const QString link = help->browser->textCursor().selectedText();
        QVERIFY(!link.isEmpty());
        QCOMPARE(Announce::last(), QStringLiteral("link ") + link);
        // Following it names the topic that opens.
        QTest::keyClick(help->browser, Qt::Key_Return);
        QTRY_COMPARE(Announce::history().size(), 2);
        QCOMPARE(Announce::last(), help->browser->documentTitle());
        help->close();
    }

    // The link reached at the last visit is not where the next visit starts:
    // it would be read out again as the window opens.
    void nextVisitStartsAfresh()
    {
        Thelpfrm* help = ShowHelp(HelpContext::QuickSearch);
        QVERIFY(QTest::qWaitForWindowActive(help));
        help->browser->setFocus();
        QTest::keyClick(help->browser, Qt::Key_Tab);
        // Makes sure the first visit really left a selection behind; without one the checks on the
        // second visit would prove nothing.
        QVERIFY(help->browser->textCursor().hasSelection());
        help->close();
        // The same page is asked for again, so the cursor has to be reset even though the page
        // does not change.
        help = ShowHelp(HelpContext::QuickSearch);
        QVERIFY(!help->browser->textCursor().hasSelection());
        QCOMPARE(help->browser->textCursor().position(), 0);
        help->close();
    }

    void pageForContext_data()
    {
        QTest::addColumn<int>("context");
        QTest::addColumn<QString>("page");
        QTest::newRow("check-ins") << 10 << "checkins.html";
        QTest::newRow("roster") << 11 << "roster.html";
        QTest::newRow("nets") << 20 << "nets.html";
        QTest::newRow("history") << 30 << "history.html";
        QTest::newRow("quick search") << 41 << "quicksearch.html";
        QTest::newRow("license lookup") << 50 << "lookup.html";
        QTest::newRow("FCC import") << 60 << "fccimport.html";
        QTest::newRow("export and import") << 70 << "transfer.html";
        QTest::newRow("organization") << 80 << "organization.html";
        QTest::newRow("printing") << 90 << "printing.html";
        // Both zero and a number with no page of its own lead to the contents page.
        QTest::newRow("no context") << 0 << "index.html";
        QTest::newRow("unknown context") << 12345 << "index.html";
    }
    void pageForContext()
    {
        QFETCH(int, context);
        QFETCH(QString, page);
        const QString path = HelpPagePath(context);
        QCOMPARE(path, ProgramFolder + "help" + PathSeparator + page);
        // Needed above all for the contents page: another missing page already fails the
        // comparison, since HelpPagePath() then returns index.html instead.
        QVERIFY2(QFile::exists(path), qPrintable(path + " is not shipped"));
    }

    void missingPageFallsBackToContents()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("help"));
        QFile index(dir.path() + QStringLiteral("/help/index.html"));
        // Opening for writing creates an empty index.html. It is the only page in the folder, so
        // the page for context 10, checkins.html, cannot be found there.
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.close();
        const QString saved = ProgramFolder;
        ProgramFolder = QDir::toNativeSeparators(dir.path()) + PathSeparator;
        const QString path = HelpPagePath(10);
        // Put back before the check, because a failing QCOMPARE returns at once and would leave
        // later tests looking in the temporary folder.
        ProgramFolder = saved;
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("index.html"));
    }

    void f1OpensPageOfNearestContext()
    {
        QWidget window;
        // Two contexts are nested: the search box finds 41 on its own parent before the window's
        // 10, while the other box sits directly in the window and gets 10.
        window.setProperty("helpContext", 10);
        auto* inner = new QWidget(&window);
        inner->setProperty("helpContext", 41);
        auto* search = new QLineEdit(inner);
        (new QVBoxLayout(inner))->addWidget(search);
        auto* other = new QLineEdit(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(inner);
        layout->addWidget(other);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        search->setFocus();
        QTest::keyClick(search, Qt::Key_F1);
        QVERIFY(helpfrm);
        Thelpfrm* viewer = helpfrm;
        QVERIFY(viewer->isVisible());
        QCOMPARE(viewer->windowTitle(), QStringLiteral("Skedlog Help"));
        QCOMPARE(viewer->source().fileName(), QStringLiteral("quicksearch.html"));
        QVERIFY(viewer->browser->toPlainText().contains(QStringLiteral("Known Call Signs")));

        // The same window is reused for the next page.
        other->setFocus();
        QTest::keyClick(other, Qt::Key_F1);
        QCOMPARE(helpfrm, viewer);
        QCOMPARE(viewer->source().fileName(), QStringLiteral("checkins.html"));

        // With no parent and no helpContext property, this box has no context to find, so F1 opens
        // the contents page.
        QLineEdit loose;
        QTest::keyClick(&loose, Qt::Key_F1);
        QCOMPARE(viewer->source().fileName(), QStringLiteral("index.html"));
    }

    // Help opened from a modal window (Net Selector, Organization) takes the
    // keys, and Escape puts it away, leaving the modal window as it was.
    void helpOverModalWindowAnswersKeys()
    {
        QDialog dialog;
        dialog.setProperty("helpContext", 80);
        auto* box = new QLineEdit(&dialog);
        (new QVBoxLayout(&dialog))->addWidget(box);
        // A QVERIFY that fails inside the lambda returns only from the lambda. This flag is set on
        // its last line, so the test can tell whether every step was reached.
        bool checked = false;
        // Queued beforehand because exec() does not return until the dialog closes; the steps run
        // inside the dialog's own event loop.
        QTimer::singleShot(0, &dialog, [&] {
            QTest::keyClick(box, Qt::Key_F1);
            Thelpfrm* viewer = helpfrm;
            QVERIFY(viewer && viewer->isVisible());
            QCOMPARE(viewer->source().fileName(), QStringLiteral("organization.html"));
            // Sent to the browser, which has to pass Escape on so that the viewer closes. The
            // dialog must not take the key as its own, or it would be dismissed too.
            QTest::keyClick(viewer->browser, Qt::Key_Escape);
            QVERIFY(!viewer->isVisible());
            QVERIFY(dialog.isVisible());
            checked = true;
        });
        // Queued after the steps above, so it runs once they have ended, even if they stopped
        // early, and closes the dialog so that exec() returns.
        QTimer::singleShot(0, &dialog, [&dialog] {
            if (dialog.isVisible())
                dialog.done(QDialog::Rejected); // never hang the run
        });
        dialog.exec();
        QVERIFY(checked);
    }
};

QTEST_MAIN(TestHelpViewer)
#include "tst_helpviewer.moc"
