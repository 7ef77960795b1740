#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the requests to end the program that Unix sends (SIGTERM, SIGHUP, SIGINT) into a signal
// delivered by the event loop, so that the program can sign the attendant out and end normally. The
// handler itself only writes one byte to a socket; everything else runs on the user-interface
// thread. One instance at a time; the previous handlers come back when it is destroyed. Outside
// Unix it does nothing.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    void readPending();

    QSocketNotifier* m_notifier = nullptr;
};
