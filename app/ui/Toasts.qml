pragma Singleton
import QtQml

// Where any page asks for a toast; the root's ToastHost shows it.
// kind: "text" (default), "success", "error" or "loading".
QtObject {
    signal showRequested(string text, int ms, string kind)

    function show(text: string, ms: int, kind: string) {
        showRequested(text, ms, kind === "success" || kind === "error" || kind === "loading" ? kind : "text")
    }
}
