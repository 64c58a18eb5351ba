import java.util.ArrayList;
import java.util.List;

// A logger object as the server passes it; records "level|message" for each
// call, from any thread.
final class TestLogger {
    private final List<String> calls = new ArrayList<>();

    synchronized List<String> calls() {
        return new ArrayList<>(calls);
    }

    private synchronized void record(String level, String message) {
        calls.add(level + "|" + message);
    }

    public void trace(String message, Object[] args) { record("trace", message); }

    public void debug(String message, Object[] args) { record("debug", message); }

    public void info(String message, Object[] args) { record("info", message); }

    public void warn(String message, Object[] args) { record("warn", message); }

    public void error(String message, Object[] args) { record("error", message); }
}
