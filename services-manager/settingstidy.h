#ifndef SELKOR_SETTINGSTIDY_H
#define SELKOR_SETTINGSTIDY_H

#include <QString>

class QLocale;
class QTranslator;

namespace selkor {

// What the services manager puts right in the settings at each start.
namespace SettingsTidy {
// Before the first-run decision: the folder-choice default, a machine id for a
// first run, the upload path copied from the folder path, hidden files allowed
// on a first run.
void beforeFirstRun();
// After it, whatever the user answered: start with the desktop unless told not to.
void afterFirstRunDecision();
} // namespace SettingsTidy

// The translation of the services manager for a locale: "selkor_fr", "selkor_pt"
// or "selkor_es", else empty.
QString translationName(const QLocale& locale);
// Loads that translation from the install directory only (never from the
// working directory, which anybody may have chosen). True when one was installed.
bool installTranslation(QTranslator& translator, const QLocale& locale, const QString& installDir);

} // namespace selkor

#endif
