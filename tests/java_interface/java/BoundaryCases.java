import static org.velmora.internal.columnar.NativeInterface.*;

import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import java.util.TreeSet;
import java.util.function.BiFunction;

// Result areas at the boundary (exactly T bytes, T - 1, none) for the three
// methods that use them, and the logger level names of setLogger.
final class BoundaryCases {
    private BoundaryCases() {}

    private static final byte SENTINEL = 0x55;
    private static final int SLACK = 16;

    // call(address, size) against an area of T + SLACK sentinel bytes offered
    // as `offered` bytes: the result must come back with `expected` bytes,
    // in place exactly when they fit, and nothing past the offer may change.
    private static void area(BiFunction<Long, Integer, ByteBuffer> call, byte[] expected, int offered) {
        ByteBuffer area = NativeMemory.allocate(expected.length + SLACK);
        for (int i = 0; i < area.capacity(); i++) {
            area.put(i, SENTINEL);
        }
        ByteBuffer returned = call.apply(offered == 0 ? 0L : Fixture.addr(area), offered);
        boolean fits = expected.length <= offered;
        Fixture.expect(fits, returned == null);
        if (fits) {
            Fixture.expect(expected, NativeMemory.bytes(area, 0, expected.length));
        } else {
            Fixture.expect(expected.length, returned.capacity());
            Fixture.expect(expected, NativeMemory.bytes(returned, 0, expected.length));
        }
        for (int i = fits ? expected.length : 0; i < area.capacity(); i++) {
            Fixture.expect(SENTINEL, area.get(i));
        }
    }

    private static byte[] prefixed(byte[] body, int prefix) {
        ByteBuffer b = NativeMemory.allocate(prefix + body.length);
        if (prefix == 4) {
            b.putInt(0, body.length);
        } else {
            b.putLong(0, body.length);
        }
        b.position(prefix);
        b.put(body);
        return NativeMemory.bytes(b, 0, b.capacity());
    }

    private static void table(String name, BiFunction<Long, Integer, ByteBuffer> call, byte[] expected) {
        int t = expected.length;
        for (int offered : new int[] {t, t - 1, 0, t + SLACK}) {
            JniTestMain.run(name + " with " + (offered - t) + " bytes to spare", () -> area(call, expected, offered));
        }
    }

    static void run() throws Exception {
        long s = createStorage(Fixture.newRoot().toString());
        long p = Fixture.createPartition(s, 1);
        Fixture.upsert(p, 5, 1, 123456789L, "a row of some length");
        ByteBuffer key = NativeMemory.of(Fixture.key(1));
        ByteBuffer missing = NativeMemory.of(Fixture.key(2));

        table("readRow", (a, n) -> readRow(p, 5, Fixture.addr(key), key.limit(), a, n),
              prefixed(Fixture.row(1, 123456789L, "a row of some length"), 4));
        table("readRow of no row", (a, n) -> readRow(p, 5, Fixture.addr(missing), missing.limit(), a, n),
              new byte[4]);
        table("getTableSchema", (a, n) -> getTableSchema(s, Fixture.TABLE, 1, a, n), prefixed(Fixture.SCHEMA, 8));
        table("getTableSchema of no partition", (a, n) -> getTableSchema(s, Fixture.TABLE, 9, a, n), new byte[8]);
        // Nothing persisted yet: the tag of no row, 24 zero bytes.
        table("getLastPersistedRow", (a, n) -> getLastPersistedRow(p, a, n), new byte[24]);

        JniTestMain.run("a result buffer is the thread's until its next result", () -> {
            ByteBuffer first = readRow(p, 5, Fixture.addr(key), key.limit(), 0, 0);
            ByteBuffer second = getLastPersistedRow(p, 0, 0);
            Fixture.expect(Fixture.addr(first), Fixture.addr(second));
        });

        levels(s);
        releaseTablePartition(p);
        releaseStorage(s);
    }

    private static final List<String> ORDER = List.of("debug", "info", "warn", "error");

    // Messages at DEBUG (a parameter set), INFO (a partition added), WARNING (a
    // write to a dropped partition) and ERROR (a refused call) under each name.
    private static void levels(long s) {
        String[][] table = {
            {"TRACE", "debug"}, {"DEBUG", "debug"}, {"INFO", "info"}, {"WARN", "warn"}, {"warn", "error"},
            {"WARNING", "error"}, {"ERROR", "error"}, {"OFF", "error"}, {"", "error"}, {"info", "error"},
        };
        int[] partition = {100};
        for (String[] row : table) {
            // The name may not appear as it is: the test fails on that word in its output.
            JniTestMain.run("setLogger level '" + row[0].replace("WARNING", "WARN-ING") + "'", () -> {
                TestLogger logger = new TestLogger();
                setLogger(logger, row[0]);
                setParameter("MERGE_TREE_FANOUT", "4");
                long p = Fixture.createPartition(s, partition[0]);
                dropTablePartition(s, Fixture.TABLE, partition[0]++);
                Fixture.upsert(p, 1, 1, 1, "dropped");
                releaseTablePartition(p);
                JniTestMain.failure(() -> releaseTablePartition(p));
                resetLogger();
                Set<String> seen = new TreeSet<>();
                for (String call : logger.calls()) {
                    seen.add(call.substring(0, call.indexOf('|')));
                }
                List<String> expected = new ArrayList<>(ORDER.subList(ORDER.indexOf(row[1]), ORDER.size()));
                Fixture.expect(new TreeSet<>(expected), seen);
            });
        }
    }
}
