import static org.velmora.internal.columnar.NativeInterface.*;

import java.nio.file.Path;
import java.util.List;

// The error table run without ColumnarStorageException on the class path:
// every refused call logs the failed class lookup, throws nothing and returns
// its failure value. Prints "N passed, N failed".
public final class MissingClassMain {
    private MissingClassMain() {}

    public static void main(String[] args) throws Exception {
        Fixture.work = Path.of(args[0]);
        ErrorTable table = new ErrorTable();
        int passed = 0;
        int failed = 0;
        for (ErrorTable.Row row : table.rows) {
            try {
                TestLogger logger = new TestLogger();
                setLogger(logger, "ERROR");
                Object value = row.call().get();
                resetLogger();
                Fixture.expect(row.failureValue(), value);
                Fixture.expect(2, logger.calls().size());
                Fixture.expectTrue(logger.calls().get(0).startsWith("error|Caught exception: " + row.message()),
                                   logger.calls().get(0));
                Fixture.expect("error|Find class org/velmora/internal/columnar/ColumnarStorageException failed",
                               logger.calls().get(1));
                passed++;
                System.out.println("ok   missing class: " + row.name());
            } catch (Throwable t) {
                failed++;
                System.out.println("FAIL missing class: " + row.name() + ": " + t);
            } finally {
                resetLogger();
            }
        }
        table.close();
        System.out.println(passed + " passed, " + failed + " failed");
        System.exit(failed == 0 ? 0 : 1);
    }
}
