#ifndef SELKOR_PLUGIN_H
#define SELKOR_PLUGIN_H

#include <QWidget>

// What the main window knows of a service panel: a 360 x 78 widget that it lays
// over a background of the body and tells when the daemon starts afresh.
class ServicePanel {
public:
    virtual ~ServicePanel() = default;
    virtual QWidget* panelWidget() = 0;
    // The daemon restarted: what the panel still shows as running is over.
    virtual void daemonRestarted() { }

    static const int PanelWidth = 360;
    static const int PanelHeight = 78;
};

// The base of the plain service panels.
class plugin : public QWidget, public ServicePanel {
    Q_OBJECT
public:
    plugin(int x, int y, QWidget* parent);

    void setPosition(int x, int y);
    QWidget* panelWidget() override { return this; }

    int width() const { return PanelWidth; }
    int height() const { return PanelHeight; }
};

#endif
