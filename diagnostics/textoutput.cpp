/*
 * Prints the report as plain text lines and ends the event loop when the run is over. All output
 * passes through line(), which flushes at once, so what was reported survives a crash in a later
 * test. fatal() and complete() close the report and call QCoreApplication::exit(), which has an
 * effect only while the event loop runs.
 */
#include "textoutput.h"

#include <QCoreApplication>
#include <QIODevice>

#include <cstdio>

namespace {
const int LabelWidth = 15;
const int RuleWidth = 57;
} // namespace

TextOutput::TextOutput()
    : m_out(stdout, QIODevice::WriteOnly)
{
}

TextOutput::~TextOutput()
{
    m_out.flush();
}

void TextOutput::line(const QString& text)
{
    m_out << text << '\n';
    m_out.flush();
}

void TextOutput::labelled(const char* label, const QString& text)
{
    // leftJustified() pads but does not cut: "Info:" gets 10 spaces, "Fatal error:" gets 3.
    line(QString::fromLatin1(label).leftJustified(LabelWidth, QLatin1Char(' ')) + text);
}

void TextOutput::rule()
{
    line(QString(RuleWidth, QLatin1Char('-')));
}

void TextOutput::section(const QString& title)
{
    line(QString());
    rule();
    labelled("Section:", title);
    line(QString());
}

void TextOutput::info(const QString& text)
{
    labelled("Info:", text);
}

void TextOutput::error(const QString& text, const QString& solution)
{
    markFailed();
    labelled("Error:", text);
    if (!solution.isEmpty())
        labelled("Solution:", solution);
}

void TextOutput::fatal(const QString& text, const QString& solution)
{
    // Has to come before exit(), so that exitStatus() gives 1.
    markFailed();
    labelled("Fatal error:", text);
    labelled("Solution:", solution);
    line(QString());
    rule();
    line(QStringLiteral("Testing incomplete due to fatal error"));
    line(QString());
    QCoreApplication::exit(exitStatus());
}

void TextOutput::complete()
{
    line(QString());
    rule();
    line(QStringLiteral("Testing complete"));
    line(QString());
    QCoreApplication::exit(exitStatus());
}
