import java.nio.file.Path;

import org.velmora.internal.columnar.ColumnarStorageException;
import org.velmora.internal.columnar.NativeInterface;

// libmorvel driven from a real JVM as the server drives it. The first argument
// is a directory for the storage roots. Prints "N passed, N failed" and exits
// non-zero when a case fails.
public final class JniTestMain {
    interface Case {
        void run() throws Exception;
    }

    private static int passed;
    private static int failed;

    static void run(String name, Case c) {
        try {
            c.run();
            passed++;
            System.out.println("ok   " + name);
        } catch (Throwable t) {
            failed++;
            System.out.println("FAIL " + name + ": " + t);
            t.printStackTrace(System.out);
        } finally {
            NativeInterface.resetLogger();
        }
    }

    // The exception's message, or "no exception".
    static String failure(Runnable r) {
        try {
            r.run();
            return "no exception";
        } catch (ColumnarStorageException e) {
            return e.getMessage();
        }
    }

    static int report() {
        System.out.println(passed + " passed, " + failed + " failed");
        return failed == 0 ? 0 : 1;
    }

    // Set before the first partition opens: mem-tables small enough for the
    // tests to fill and flush.
    static final int MEMTABLE_MAX_SIZE = 1 << 20;

    public static void main(String[] args) throws Exception {
        Fixture.work = Path.of(args[0]);
        NativeInterface.setParameter("MEMTABLE_MAX_SIZE", Integer.toString(MEMTABLE_MAX_SIZE));
        EndToEndCases.run();
        ErrorCases.run();
        BoundaryCases.run();
        RootCases.run();
        ConcurrencyCases.run();
        System.exit(report());
    }
}
