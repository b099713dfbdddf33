import QtQuick
import Tesmer.App

// The round flag of the country a node's name points at; an empty square of
// the same size where it points at none, so rows keep their alignment.
Item {
    id: countryFlag
    property string nodeName: ""
    property real size: 24
    // "" for none.
    readonly property string code: CountryMatcher.code(nodeName)
    readonly property string source: CountryMatcher.flagSource(nodeName)
    readonly property bool drawn: icon.drawn
    implicitWidth: size
    implicitHeight: size

    FlagIcon {
        id: icon
        anchors.fill: parent
        visible: countryFlag.source !== ""
        source: countryFlag.source
        // While the image loads the square stays empty.
        tint: "transparent"
    }
}
