#ifndef QV_DIAGNOSTICS_TEXTOUTPUT_H
#define QV_DIAGNOSTICS_TEXTOUTPUT_H

#include "outputbase.h"

#include <QTextStream>

// The report on standard output: labels padded to 15 columns, sections set off by
// a rule of 57 dashes, every line flushed as it is written.
class TextOutput : public OutputBase {
public:
    TextOutput();
    ~TextOutput() override;

    void section(const QString& title) override;
    void info(const QString& text) override;
    void error(const QString& text, const QString& solution) override;
    void fatal(const QString& text, const QString& solution) override;
    void complete() override;

private:
    void line(const QString& text);
    void labelled(const char* label, const QString& text);
    void rule();

    QTextStream m_out;
};

#endif
