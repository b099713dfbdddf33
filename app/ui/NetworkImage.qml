import QtQuick

// A picture from the web through the application's image cache (only http and
// https load; anything else ends in Image.Error). Set sourceSize to bound the
// pixels it is held at.
Image {
    property string url: ""
    source: url !== "" ? "image://netimage/" + encodeURIComponent(url) : ""
    asynchronous: true
    // The application's cache holds it; the reload empties that one.
    cache: false
}
