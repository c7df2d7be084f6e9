// The product logo at one of four fixed sizes: the "logo" artwork fitted, proportions kept and
// centred, in a square of the size's logo side, padded on every edge. Footprints: Small 24,
// Medium 36, Large 52, MenuBar 40 (between Medium and Large; the cases are not in size order).
import QtQuick

Item {
    id: logo

    enum LogoSize { Small, Medium, Large, MenuBar }

    property int size: VireotLogo.Medium

    readonly property int logoSide: [20, 28, 40, 32][size]
    readonly property int logoPadding: [2, 4, 6, 4][size]

    implicitWidth: logoSide + 2 * logoPadding
    implicitHeight: logoSide + 2 * logoPadding
    Accessible.role: Accessible.Graphic
    Accessible.name: "Vireot"

    Image {
        objectName: "image"
        x: logo.logoPadding
        y: logo.logoPadding
        width: logo.logoSide
        height: logo.logoSide
        source: "qrc:/vireot/logo.png"
        fillMode: Image.PreserveAspectFit
        horizontalAlignment: Image.AlignHCenter
        verticalAlignment: Image.AlignVCenter
        sourceSize: Qt.size(logo.logoSide * 2, logo.logoSide * 2)
        smooth: true
        mipmap: true
    }
}
