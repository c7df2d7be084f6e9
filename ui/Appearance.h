#pragma once

// Whether the desktop wants light or dark windows, for the views' Theme. The desktop portal's
// colour-scheme setting decides where it is set (GNOME, KDE, and the GTK portal of Xfce and
// others); where the portal has no preference or there is none, the application palette's window
// colour does (the platform theme's palette: KDE's, qt6ct's). Both are followed while running.
// Main thread; the portal is asked asynchronously, and the views start light until it answers.

#include <QDBusMessage>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class Appearance : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)

public:
    // The portal's values of org.freedesktop.appearance color-scheme.
    enum class PortalScheme { NoPreference = 0, PreferDark = 1, PreferLight = 2 };

    explicit Appearance(QObject *parent = nullptr);

    bool dark() const { return m_dark; }

    // The rule, on its own: the portal's preference where it states one, else the palette.
    static bool isDark(PortalScheme portal, bool paletteIsDark);
    // The portal's answer for color-scheme, however many variants it is wrapped in (Read wraps
    // the value once more than ReadOne and the SettingChanged signal); NoPreference for anything
    // that is not one of its values.
    static PortalScheme schemeFromPortal(const QVariant &value);

signals:
    void darkChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void onSettingChanged(const QDBusMessage &change);

private:
    void askPortal();
    void update();

    PortalScheme m_portal = PortalScheme::NoPreference;
    bool m_dark = false;
};
