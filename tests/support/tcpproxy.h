#pragma once

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

// The tests' own TCP proxy (tests/support/tcpproxy.py) between the program
// and its server, run as a process of its own so that it goes on forwarding
// while the program waits: cut the link, hang it, slow it down.
class TcpProxy
{
public:
    ~TcpProxy() { stop(); }

    // Starts forwarding to 127.0.0.1:targetPort; false when it cannot.
    bool start(int targetPort)
    {
        const QString portFile = m_dir.filePath(QStringLiteral("ports"));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("python3"), {QStringLiteral(SKEDLOG_FIXTURES "/../support/tcpproxy.py"),
                                                    QString::number(targetPort), portFile});
        for (int i = 0; i < 200 && !QFile::exists(portFile); ++i)
            QThread::msleep(25);
        QFile f(portFile);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const QList<QByteArray> ports = f.readAll().trimmed().split(' ');
        if (ports.size() != 2)
            return false;
        m_port = ports[0].toInt();
        m_control.connectToHost(QStringLiteral("127.0.0.1"), quint16(ports[1].toInt()));
        return m_control.waitForConnected(5000);
    }

    int port() const { return m_port; }

    // "pass", "delay MS", "hang", "cut", "target PORT"; true once done.
    bool command(const QString& line)
    {
        m_control.write(line.toUtf8() + '\n');
        if (!m_control.waitForBytesWritten(5000))
            return false;
        while (!m_control.canReadLine())
            if (!m_control.waitForReadyRead(5000))
                return false;
        return m_control.readLine().trimmed() == "ok";
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QTcpSocket m_control;
    int m_port = 0;
};
