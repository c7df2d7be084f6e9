#include "platform/ibus/IBusComponentFile.h"

#include <QFile>

#include <glib.h>

namespace platform::ibus {

namespace {

QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

QByteArray element(const char *name, const QString &value)
{
    return QByteArray("    <") + name + '>' + escaped(value) + "</" + name + ">\n";
}

} // namespace

QString commandLine(const QString &executable, const QString &option)
{
    gchar *quoted = g_shell_quote(QFile::encodeName(executable).constData());
    const QString line = QFile::decodeName(quoted) + QLatin1Char(' ') + option;
    g_free(quoted);
    return line;
}

QByteArray componentXml(const QString &executable)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<component>\n";
    xml += element("name", QString::fromLatin1(IBusEngineService::componentName));
    xml += element("description", QStringLiteral("Vireot AI keyboard assistant"));
    xml += element("exec", commandLine(executable, QStringLiteral("--ibus")));
    xml += element("version", QStringLiteral("0.1.0"));
    xml += element("author", QStringLiteral("Vireot"));
    xml += element("license", QString());
    xml += element("homepage", QString());
    xml += element("textdomain", QStringLiteral("vireot"));
    xml += "    <engines exec=\"" + escaped(commandLine(executable, QStringLiteral("--ibus-engines"))) + "\"/>\n";
    xml += "</component>\n";
    return xml;
}

QByteArray enginesXml(const QList<EngineLayout> &layouts)
{
    QByteArray xml = "<engines>\n";
    for (const EngineLayout &layout : layouts) {
        xml += "  <engine>\n";
        xml += element("name", layout.engineName);
        xml += element("longname", layout.description.isEmpty() ? QStringLiteral("Vireot")
                                                                 : QStringLiteral("Vireot (") + layout.description + QLatin1Char(')'));
        xml += element("description", QStringLiteral("Vireot watches what you type for its trigger words"));
        xml += element("language", QStringLiteral("other"));
        xml += element("author", QStringLiteral("Vireot"));
        xml += element("layout", layout.layout);
        if (!layout.variant.isEmpty())
            xml += element("layout_variant", layout.variant);
        xml += element("symbol", QStringLiteral("V"));
        xml += element("rank", QStringLiteral("0"));
        xml += "  </engine>\n";
    }
    xml += "</engines>\n";
    return xml;
}

} // namespace platform::ibus
