pragma Singleton
import QtQml

// Where any page asks for a toast; the root's ToastHost shows it.
// kind: "text" (default), "success", "error" or "loading".
QtObject {
    signal showRequested(string text, int ms, string kind)

    function show(text: string, ms: int, kind: string) {
        showRequested(text, ms, kind === "success" || kind === "error" || kind === "loading" ? kind : "text")
    }

    // The sign-in pages' one way of reporting: a text toast for 3 s.
    function showAuthMessage(text: string) {
        show(text, 3000, "text")
    }
}
