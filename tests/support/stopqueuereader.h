#pragma once

#include <QByteArray>
#include <QtGlobal>

// Stops (SIGSTOP) the process pid, a reader of the queue queueName, at a
// moment it holds no lock of that queue. The queue's lock lives in shared
// memory: a reader stopped inside a receive keeps it, and every later send to
// the queue, the test's own included, waits for it as long as the reader
// stays stopped. False when no such moment came within timeoutMs; the process
// then runs on. SIGCONT lets it go on.
bool stopQueueReader(qint64 pid, const QByteArray& queueName, int timeoutMs = 60000);
