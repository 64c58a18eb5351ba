import static org.velmora.internal.columnar.NativeInterface.*;

import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Supplier;

// The refused calls, one row each: the call, the value the method returns on
// failure (seen by Java only when no exception can be thrown) and the message.
// Made over a fresh storage with a partition, a catalog and released handles
// of every kind.
final class ErrorTable {
    record Row(String name, Supplier<Object> call, Object failureValue, String message) {}

    final long s;
    final long p;
    final long catalog;
    final List<Row> rows = new ArrayList<>();

    private static Supplier<Object> v(Runnable r) {
        return () -> {
            r.run();
            return null;
        };
    }

    private void add(String name, Supplier<Object> call, Object failureValue, String message) {
        rows.add(new Row(name, call, failureValue, message));
    }

    ErrorTable() throws Exception {
        s = createStorage(Fixture.newRoot().toString());
        p = Fixture.createPartition(s, 1);
        catalog = getAllTablePartitions(s);
        long released = Fixture.createPartition(s, 2);
        releaseTablePartition(released);
        long releasedCursor = createCursor(catalog, 0, null);
        releaseCursor(releasedCursor);
        long deadStorage = createStorage(Fixture.newRoot().toString());
        releaseStorage(deadStorage);
        ByteBuffer key = NativeMemory.of(Fixture.key(1));
        ByteBuffer res = NativeMemory.allocate(64);
        long k = Fixture.addr(key);
        int kn = key.limit();
        long r = Fixture.addr(res);

        add("null storage handle", () -> getTablePartition(0, 7, 1), 0L, "Null storage handle");
        add("released storage handle", () -> getAllTablePartitions(deadStorage), 0L,
            String.format("Invalid storage handle %#x", deadStorage));
        add("storage handle that never was", () -> getTablePartition(0x1234, 7, 1), 0L,
            "Invalid storage handle 0x1234");
        add("low watermark on a null storage", v(() -> setLowWatermark(0, 5)), null, "Null storage handle");
        add("catalog where a partition is needed", () -> readRow(catalog, 0, k, kn, r, 64), null,
            String.format("The table handle %#x is not a table partition", catalog));
        add("released partition handle", v(() -> upsert(released, 0, 0, 0, k, kn)), null,
            String.format("Invalid table handle %#x", released));
        add("released partition released again", v(() -> releaseTablePartition(released)), null,
            String.format("Invalid table handle %#x", released));
        add("null partition handle", () -> remove(0, 0, 0, 0, k, kn), false, "Null table handle");
        add("released cursor", () -> cursorHasNextPage(releasedCursor), false,
            String.format("Invalid cursor handle %#x", releasedCursor));
        add("released cursor's page", () -> cursorGatherTuples(releasedCursor), null,
            String.format("Invalid cursor handle %#x", releasedCursor));
        add("released cursor released again", v(() -> releaseCursor(releasedCursor)), null,
            String.format("Invalid cursor handle %#x", releasedCursor));
        add("negative key size", () -> readRow(p, 0, k, -1, r, 64), null, "Negative key size -1");
        add("negative result area size", () -> readRow(p, 0, k, kn, r, -1), null, "Negative result area size -1");
        add("negative schema result area", () -> getTableSchema(s, 7, 1, r, -8), null,
            "Negative result area size -8");
        add("negative persisted row area", () -> getLastPersistedRow(p, r, -24), null,
            "Negative result area size -24");
        add("null result area", () -> getLastPersistedRow(p, 0, 24), null, "Null result area address with size 24");
        add("negative row size", v(() -> upsert(p, 0, 0, 0, k, -5)), null, "Negative row size -5");
        add("negative batch size", v(() -> processBatch(p, 0, k, -1)), null, "Negative batch size -1");
        add("null row address", v(() -> upsert(p, 0, 0, 0, 0, 4)), null, "Null row address with size 4");
        add("negative schema size", () -> createTablePartition("t", s, 7, 3, k, -2), 0L, "Negative schema size -2");
        add("null table name", () -> createTablePartition(null, s, 7, 3, k, 1), 0L,
            "Null string passed as table name");
        add("null storage path", () -> createStorage(null), 0L, "Null string passed as storage path");
        add("empty storage path", () -> createStorage(""), 0L, "Empty string passed as storage path");
        add("null parameter value", v(() -> setParameter("MERGE_TREE_FANOUT", null)), null,
            "Null string passed as parameter value");
        add("null logger level", v(() -> setLogger(new TestLogger(), null)), null,
            "Null string passed as logger level");
        add("null logger", v(() -> setLogger(null, "INFO")), null, "Null logger object");
        add("null column name", v(() -> dropColumn(p, null)), null, "Null string passed as column name");
        add("unsupported aggregate code 6", () -> createAggregateCursor(p, 0, null, new long[] {6L << 1}), 0L,
            "Unsupported aggregate function");
        add("unsupported aggregate code 7 after a good call",
            () -> createAggregateCursor(p, 0, null, new long[] {-1L << 32, 15L}), 0L,
            "Unsupported aggregate function");
        add("schema change", v(() -> dropColumn(p, "v")), null, "not implemented");

        byte[] first = Fixture.row(1, 1, "a");
        byte[] second = Fixture.row(2, 2, "b");
        byte[] batch = new BatchWriter().record(BatchWriter.UPSERT, 1, 1, first)
                                        .record(BatchWriter.UPSERT, 2, 2, second).build();
        ByteBuffer cut = NativeMemory.of(batch);
        long c = Fixture.addr(cut);
        int cutSize = batch.length - 1;
        add("truncated batch", v(() -> processBatch(p, 9, c, cutSize)), null,
            String.format("Truncated batch: record 1 of %d bytes at offset %d runs past %d bytes", second.length,
                          4 + 24 + first.length, cutSize));
        add("batch without its count", v(() -> processBatch(p, 9, c, 3)), null,
            "Truncated batch: 3 bytes hold no record count");
        add("batch count beyond its bytes", v(() -> Fixture.batch(p, 9, new BatchWriter().build(1))), null,
            "Truncated batch: 1 records cannot fit in 4 bytes");
    }

    // What the refused calls must have left: no record of a refused batch.
    void verifyUnchanged() {
        Fixture.expect(new byte[0], Fixture.read(p, 9, 1));
    }

    void close() {
        releaseTablePartition(catalog);
        releaseTablePartition(p);
        releaseStorage(s);
    }
}
