#ifndef QV_DIAGNOSTICS_OUTPUTBASE_H
#define QV_DIAGNOSTICS_OUTPUTBASE_H

#include <QString>

// Where the diagnostics report goes. A writer remembers whether anything failed,
// so the program can end unsuccessfully after an error or a fatal error.
class OutputBase {
public:
    OutputBase() = default;
    OutputBase(const OutputBase&) = delete;
    OutputBase& operator=(const OutputBase&) = delete;

    virtual void section(const QString& title) = 0;
    virtual void info(const QString& text) = 0;
    // Records a failed check; the run goes on.
    virtual void error(const QString& text, const QString& solution) = 0;
    // Records a failure that ends the run; the writer asks the event loop to quit.
    virtual void fatal(const QString& text, const QString& solution) = 0;
    // The run ended without a fatal error; the writer asks the event loop to quit.
    virtual void complete() = 0;
    virtual ~OutputBase();

    bool failed() const { return m_failed; }
    // The status the program ends with: 0 only when nothing failed.
    int exitStatus() const { return m_failed ? 1 : 0; }

protected:
    void markFailed() { m_failed = true; }

private:
    bool m_failed = false;
};

#endif
