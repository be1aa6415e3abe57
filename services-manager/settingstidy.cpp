/*
 * Fills in settings that depend on whether the first run is done, and installs the interface
 * translation. The start-up calls beforeFirstRun ahead of the first-run dialogs and
 * afterFirstRunDecision behind them; installTranslation is separate from both and gets its file
 * name from translationName.
 */
#include "services-manager/settingstidy.h"

#include "corvane/settings/defaultfolder.h"
#include "corvane/settings/registry.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace selkor {

namespace SettingsTidy {

void beforeFirstRun()
{
    corvane::registry reg;
    reg.init_folder_selection_type_dropzone();
    // The id is made only when empty, so a first run that was broken off and started again keeps
    // the one it has.
    if (!reg.get_runonce() && reg.get_machine_id().isEmpty())
        reg.create_machine_id();
    if (reg.get_runonce()) {
        corvane::DefaultFolder().fillUploadPath();
    } else {
        reg.set_ignore_hidden(1);
    }
}

void afterFirstRunDecision()
{
    corvane::registry().init_launch_on_bootup();
}

} // namespace SettingsTidy

QString translationName(const QLocale& locale)
{
    // Only the language counts, not the country: Brazilian and European Portuguese both give
    // selkor_pt.
    switch (locale.language()) {
    case QLocale::French: return QStringLiteral("selkor_fr");
    case QLocale::Portuguese: return QStringLiteral("selkor_pt");
    case QLocale::Spanish: return QStringLiteral("selkor_es");
    default: return QString();
    }
}

bool installTranslation(QTranslator& translator, const QLocale& locale, const QString& installDir)
{
    const QString name = translationName(locale);
    if (name.isEmpty() || installDir.isEmpty())
        return false;
    // A missing file leaves the program in English; the translator is installed
    // either way, as an empty one translates nothing.
    (void)translator.load(name, installDir);
    // The caller keeps ownership and must keep the translator alive while it is in use.
    QCoreApplication::installTranslator(&translator);
    return true;
}

} // namespace selkor
