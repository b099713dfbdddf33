pragma Singleton
import QtQml

// Where any page asks for a toast; the root's ToastHost shows it.
QtObject {
    signal showRequested(string text, int ms)

    function show(text: string, ms: int) {
        showRequested(text, ms)
    }
}
