#include "data/datamodule.h"
#include "support/fakemainform.h"
#include "support/testenv.h"
#include "widgets/dbcontrols.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QApplication>
#include <QClipboard>
#include <QTest>

// A bound edit box stores what it shows, however the text got there.
class TestDbControls : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<Tdm> m_dm;
    FakeMainForm m_main;

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_dm = std::make_unique<Tdm>();
        m_dm->setMainForm(&m_main);
        m_dm->nets->append();
    }
    void cleanup()
    {
        m_dm.reset();
        m_env.reset();
    }

    void textStoredHoweverItArrives_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("typed") << "typed";
        QTest::newRow("pasted") << "pasted";
        QTest::newRow("set by assistive software") << "accessible";
    }
    void textStoredHoweverItArrives()
    {
        QFETCH(QString, how);
        DbEdit box;
        box.bind(m_dm->netsrc, QStringLiteral("Sced"));
        box.show();
        box.setFocus();
        const QString text = QStringLiteral("Sundays 7pm");
        if (how == QLatin1String("typed")) {
            QTest::keyClicks(&box, text);
        } else if (how == QLatin1String("pasted")) {
            QApplication::clipboard()->setText(text);
            box.paste();
        } else {
            // What a screen reader or voice control does through the
            // accessibility interface of the box.
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&box);
            QVERIFY(a && a->editableTextInterface());
            a->editableTextInterface()->replaceText(0, int(box.text().size()), text);
        }
        QCOMPARE(box.text(), text);
        QCOMPARE(m_dm->nets->asString(QStringLiteral("Sced")), text);
    }

    void lengthLimitCountsCharacters_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("kept");
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("emoji at the limit kept") << QString(9, u'a') + emoji << QString(9, u'a') + emoji;
        QTest::newRow("emoji past the limit cut whole") << QString(10, u'a') + emoji << QString(10, u'a');
        QTest::newRow("accents count once") << QStringLiteral("ééééééééééé") << QStringLiteral("éééééééééé");
    }
    void lengthLimitCountsCharacters()
    {
        QFETCH(QString, given);
        QFETCH(QString, kept);
        DbEdit box;
        box.bind(m_dm->netsrc, QStringLiteral("Sced"));
        box.setMaxLength(10);
        box.setText(given);
        QCOMPARE(box.text(), kept);
        QCOMPARE(m_dm->nets->asString(QStringLiteral("Sced")), kept);
    }
};

QTEST_MAIN(TestDbControls)
#include "tst_dbcontrols.moc"
