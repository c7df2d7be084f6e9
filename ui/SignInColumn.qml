// What a signed-out user sees where signing in happens: the product's header card, what the
// build is missing (in the header's place: the panel needs the room), and the sign-in panel. The
// popover shows it; so does the main window on a desktop without a tray, where the popover
// cannot be reached.
import QtQuick
import QtQuick.Layouts

FocusScope {
    id: column

    // the shared authentication client, handed to the sign-in panel
    property QtObject authClient
    // what this build is missing, said in plain text; empty when nothing
    property string buildNotice: ""
    property bool signInAvailable: true

    implicitWidth: layout.implicitWidth
    implicitHeight: layout.implicitHeight

    ColumnLayout {
        id: layout
        anchors.fill: parent
        spacing: 12

        Item {
            objectName: "headerCard"
            visible: column.buildNotice.length === 0
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 24
            GlassPlate {
                anchors.fill: parent
                radius: 16
                fill: Theme.thinMaterial
                shadowColor: Theme.opacity(Theme.black, 0.1)
                shadowRadius: 4
                shadowY: 2
            }
            ColumnLayout {
                id: header
                anchors.horizontalCenter: parent.horizontalCenter
                y: 12
                spacing: 6
                VireotLogo {
                    size: VireotLogo.MenuBar
                    Layout.alignment: Qt.AlignHCenter
                }
                Text {
                    textFormat: Text.PlainText
                    text: "Vireot"
                    font.pointSize: Theme.title3
                    font.bold: true
                    color: Theme.primary
                    Layout.alignment: Qt.AlignHCenter
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    textFormat: Text.PlainText
                    text: "AI-powered keyboard assistant"
                    font.pointSize: Theme.caption2
                    color: Theme.secondary
                    Layout.alignment: Qt.AlignHCenter
                }
            }
            GlassOutline { radius: 16 }
        }

        BuildNotice {
            objectName: "buildNotice"
            text: column.buildNotice
        }

        CompactSignInView {
            objectName: "signInPanel"
            authClient: column.authClient
            signInAvailable: column.signInAvailable
            focus: true
        }
    }
}
