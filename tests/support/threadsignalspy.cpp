/*
 * Records one signal's emissions as lists of QVariants without any moc-generated slot. The
 * constructor connects the signal to the method index just past QObject's own, and qt_metacall
 * answers for that index, reading the raw argument pointers by the parameter types saved at
 * construction.
 */
#include "threadsignalspy.h"

#include <QTest>

ThreadSignalSpy::ThreadSignalSpy(const QObject* sender, const QMetaMethod& signal)
{
    if (!sender || signal.methodType() != QMetaMethod::Signal) {
        qWarning("ThreadSignalSpy: no sender or not a signal");
        return;
    }
    for (int i = 0; i < signal.parameterCount(); ++i)
        m_types.append(signal.parameterMetaType(i));
    // Our one method sits right after QObject's: qt_metacall below takes it.
    m_valid = QMetaObject::connect(sender, signal.methodIndex(), this, QObject::staticMetaObject.methodCount(),
                                   Qt::AutoConnection);
    if (!m_valid)
        qWarning("ThreadSignalSpy: cannot connect to %s", signal.methodSignature().constData());
}

bool ThreadSignalSpy::wait(int timeoutMs)
{
    const qsizetype before = size();
    return QTest::qWaitFor([&] { return size() > before; }, timeoutMs);
}

int ThreadSignalSpy::qt_metacall(QMetaObject::Call call, int id, void** args)
{
    // The base class takes its own methods off the id, so what reaches us as 0 is our recorder.
    id = QObject::qt_metacall(call, id, args);
    if (id < 0)
        return id;
    if (call == QMetaObject::InvokeMetaMethod) {
        if (id == 0) {
            QList<QVariant> emission;
            emission.reserve(m_types.size());
            for (int i = 0; i < m_types.size(); ++i) {
                // args[0] is for the return value, so parameter i sits at i + 1. A QVariant
                // parameter is copied as it is, not wrapped in a second one.
                if (m_types.at(i) == QMetaType::fromType<QVariant>())
                    emission.append(*static_cast<const QVariant*>(args[i + 1]));
                else
                    emission.append(QVariant(m_types.at(i), args[i + 1]));
            }
            append(emission);
        }
        --id;
    }
    return id;
}
