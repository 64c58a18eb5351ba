import static org.velmora.internal.columnar.NativeInterface.*;

import java.util.List;

import org.velmora.internal.columnar.ColumnarStorageException;

// The error table with the exception class present: each refused call throws
// ColumnarStorageException with its message and logs the caught error and the
// throw at ERROR.
final class ErrorCases {
    private ErrorCases() {}

    static final String TRACE = "\nTrace: No stack trace available";

    static void run() throws Exception {
        ErrorTable table = new ErrorTable();
        for (ErrorTable.Row row : table.rows) {
            JniTestMain.run("error table: " + row.name(), () -> {
                TestLogger logger = new TestLogger();
                setLogger(logger, "ERROR");
                Throwable thrown = null;
                try {
                    row.call().get();
                } catch (Throwable t) {
                    thrown = t;
                }
                resetLogger();
                Fixture.expect(ColumnarStorageException.class, thrown == null ? null : thrown.getClass());
                Fixture.expect(row.message(), thrown.getMessage());
                String caught = "error|Caught exception: " + row.message();
                // "not implemented" is a standard exception: no trace in its line.
                if (!row.message().equals("not implemented")) {
                    caught += TRACE;
                }
                Fixture.expect(List.of(caught, "error|ThrowNew result: 0"), logger.calls());
            });
        }
        JniTestMain.run("a refused call changes nothing", table::verifyUnchanged);
        table.close();
    }
}
