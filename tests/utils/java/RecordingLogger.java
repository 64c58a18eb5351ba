import java.util.ArrayList;
import java.util.List;

// A logger object as the server passes it: records every call as
// "method|message|null" (or "|array" when an argument array was given).
class RecordingLogger {
    private final List<String> calls = new ArrayList<>();

    synchronized List<String> calls() {
        return new ArrayList<>(calls);
    }

    synchronized void record(String method, String message, Object[] args) {
        calls.add(method + "|" + message + "|" + (args == null ? "null" : "array"));
    }

    public void trace(String message, Object[] args) { record("trace", message, args); }

    public void debug(String message, Object[] args) { record("debug", message, args); }

    public void info(String message, Object[] args) { record("info", message, args); }

    public void warn(String message, Object[] args) { record("warn", message, args); }

    public void error(String message, Object[] args) { record("error", message, args); }
}
