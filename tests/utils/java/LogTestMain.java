import java.lang.ref.WeakReference;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;

// The logger's Java sink seen from the JVM. Prints "N passed, N failed" and
// exits non-zero when a case fails.
public final class LogTestMain {
    interface Case {
        void run() throws Exception;
    }

    private static int passed;
    private static int failed;

    private static void check(String name, Case c) {
        try {
            c.run();
            passed++;
            System.out.println("ok   " + name);
        } catch (Throwable t) {
            failed++;
            System.out.println("FAIL " + name + ": " + t);
        } finally {
            LogNative.shutdown();
        }
    }

    private static void expect(Object expected, Object actual) {
        if (!expected.equals(actual)) {
            throw new AssertionError("expected <" + expected + "> but was <" + actual + ">");
        }
    }

    private static byte[] utf8(String s) {
        return s.getBytes(StandardCharsets.UTF_8);
    }

    private static String setupError(Object logger) {
        try {
            LogNative.setup(logger, LogNative.INFO);
            return "no error";
        } catch (IllegalStateException e) {
            return e.getMessage();
        }
    }

    public static void main(String[] args) {
        check("each level reaches its method with a null array", () -> {
            RecordingLogger r = new RecordingLogger();
            LogNative.setup(r, LogNative.TRACE);
            String[] names = {"t", "d", "i", "w", "e"};
            for (int level = LogNative.TRACE; level <= LogNative.ERROR; level++) {
                LogNative.log(level, utf8(names[level]));
            }
            LogNative.shutdown();
            expect(List.of("trace|t|null", "debug|d|null", "info|i|null", "warn|w|null", "error|e|null"), r.calls());
        });

        check("a warning reaches warn and info is filtered", () -> {
            RecordingLogger r = new RecordingLogger();
            LogNative.setup(r, LogNative.WARNING);
            LogNative.log(LogNative.INFO, utf8("dropped"));
            LogNative.log(LogNative.WARNING, utf8("the message"));
            LogNative.shutdown();
            expect(List.of("warn|the message|null"), r.calls());
        });

        check("NUL, invalid bytes and supplementary characters arrive converted", () -> {
            RecordingLogger r = new RecordingLogger();
            LogNative.setup(r, LogNative.INFO);
            byte[] raw = {'a', 0, 'b', (byte) 0xFF, 'c', (byte) 0xF0, (byte) 0x9F, (byte) 0x98, (byte) 0x80,
                          (byte) 0xED, (byte) 0xA0, (byte) 0x80, (byte) 0xE2, (byte) 0x82};
            LogNative.log(LogNative.INFO, raw);
            LogNative.shutdown();
            expect(List.of("info|a\u0000b\uFFFDc\uD83D\uDE00\uFFFD\uFFFD\uFFFD\uFFFD|null"), r.calls());
        });

        check("a logger without the methods fails set-up, then a good one works", () -> {
            expect("Failed to set up a logger thread", setupError(new Object()));
            expect("Failed to make a global logger reference", setupError(null));
            RecordingLogger r = new RecordingLogger();
            LogNative.setup(r, LogNative.INFO);
            LogNative.log(LogNative.INFO, utf8("up again"));
            LogNative.shutdown();
            expect(List.of("info|up again|null"), r.calls());
        });

        check("an exception thrown by the logger loses nothing else", () -> {
            RecordingLogger r = new RecordingLogger() {
                @Override
                public void warn(String message, Object[] a) {
                    super.warn(message, a);
                    throw new IllegalArgumentException("refused");
                }
            };
            LogNative.setup(r, LogNative.INFO);
            LogNative.log(LogNative.WARNING, utf8("w1"));
            LogNative.log(LogNative.WARNING, utf8("w2"));
            LogNative.log(LogNative.ERROR, utf8("e"));
            LogNative.shutdown();
            expect(List.of("warn|w1|null", "warn|w2|null", "error|e|null"), r.calls());
        });

        check("a second set-up keeps the first logger and level", () -> {
            RecordingLogger first = new RecordingLogger();
            RecordingLogger second = new RecordingLogger();
            LogNative.setup(first, LogNative.INFO);
            LogNative.setup(second, LogNative.TRACE);
            LogNative.log(LogNative.DEBUG, utf8("dropped"));
            LogNative.log(LogNative.INFO, utf8("kept"));
            LogNative.shutdown();
            expect(List.of("info|kept|null"), first.calls());
            expect(List.of(), second.calls());
        });

        check("messages from many threads keep each thread's order", () -> {
            RecordingLogger r = new RecordingLogger();
            LogNative.setup(r, LogNative.INFO);
            final int threads = 4;
            final int messages = 500;
            List<Thread> writers = new ArrayList<>();
            for (int t = 0; t < threads; t++) {
                final int id = t;
                Thread w = new Thread(() -> {
                    for (int i = 0; i < messages; i++) {
                        LogNative.log(LogNative.INFO, utf8(id + " " + i));
                    }
                });
                writers.add(w);
                w.start();
            }
            for (Thread w : writers) {
                w.join();
            }
            LogNative.shutdown();
            int[] next = new int[threads];
            for (String call : r.calls()) {
                String[] parts = call.split("[| ]");
                int id = Integer.parseInt(parts[1]);
                expect(next[id], Integer.parseInt(parts[2]));
                next[id]++;
            }
            for (int n : next) {
                expect(messages, n);
            }
        });

        check("shutdown returns after the sink thread has detached", () -> {
            Set<Thread> before = Thread.getAllStackTraces().keySet();
            RecordingLogger r = new RecordingLogger();
            LogNative.setup(r, LogNative.INFO);
            // The sink attaches as an unnamed daemon, so the JVM names it "Thread-N".
            List<Thread> sinks = new ArrayList<>();
            for (Thread t : Thread.getAllStackTraces().keySet()) {
                if (!before.contains(t) && t.isDaemon() && t.getName().startsWith("Thread-")) {
                    sinks.add(t);
                }
            }
            expect(1, sinks.size());
            LogNative.log(LogNative.INFO, utf8("last"));
            LogNative.shutdown();
            expect(false, sinks.get(0).isAlive());
            expect(List.of("info|last|null"), r.calls());
        });

        check("a collected logger object makes messages vanish quietly", () -> {
            WeakReference<RecordingLogger> ref = setUpUnreferencedLogger();
            for (int i = 0; i < 50 && ref.get() != null; i++) {
                System.gc();
                Thread.sleep(10);
            }
            expect(true, ref.get() == null);
            LogNative.log(LogNative.ERROR, utf8("nobody hears this"));
            LogNative.shutdown();
        });

        System.out.println(passed + " passed, " + failed + " failed");
        System.exit(failed == 0 ? 0 : 1);
    }

    private static WeakReference<RecordingLogger> setUpUnreferencedLogger() {
        RecordingLogger r = new RecordingLogger();
        LogNative.setup(r, LogNative.INFO);
        return new WeakReference<>(r);
    }
}
