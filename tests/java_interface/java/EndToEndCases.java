import static org.velmora.internal.columnar.NativeInterface.*;

import java.nio.ByteBuffer;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

// The server's main roads through libmorvel, from storage creation to a
// reopened root finding everything again.
final class EndToEndCases {
    private EndToEndCases() {}

    static void run() throws Exception {
        JniTestMain.run("partitions are created once and found again", () -> {
            long s = createStorage(Fixture.newRoot().toString());
            Fixture.expectTrue(s != 0, "storage handle");
            Fixture.expect(0L, getTablePartition(s, Fixture.TABLE, 1));
            long p = Fixture.createPartition(s, 1);
            Fixture.expectTrue(p != 0, "partition handle");
            Fixture.expect(0L, Fixture.createPartition(s, 1));
            ByteBuffer schema = NativeMemory.of(Fixture.SCHEMA);
            Fixture.expect(0L, createTablePartition("", s, Fixture.TABLE, 2, Fixture.addr(schema),
                                                        Fixture.SCHEMA.length));
            long again = getTablePartition(s, Fixture.TABLE, 1);
            Fixture.expect(p, again);
            releaseTablePartition(again);
            releaseTablePartition(p);
            releaseStorage(s);
        });

        JniTestMain.run("rows are written, read, removed and batched", () -> {
            long s = createStorage(Fixture.newRoot().toString());
            long p = Fixture.createPartition(s, 1);
            Fixture.upsert(p, 10, 1, 100, "one");
            Fixture.upsert(p, 10, 2, -5, null);
            Fixture.expect(Fixture.row(1, 100, "one"), Fixture.read(p, 10, 1));
            Fixture.expect(Fixture.row(2, -5, null), Fixture.read(p, 10, 2));
            Fixture.expect(new byte[0], Fixture.read(p, 9, 1));
            Fixture.expect(new byte[0], Fixture.read(p, 10, 3));
            Fixture.expect(true, Fixture.remove(p, 20, 1));
            Fixture.expect(false, Fixture.remove(p, 21, 1));
            Fixture.expect(new byte[0], Fixture.read(p, 20, 1));
            Fixture.expect(Fixture.row(1, 100, "one"), Fixture.read(p, 19, 1));

            Fixture.batch(p, 30, new BatchWriter()
                .record(BatchWriter.UPSERT, 3, 33, Fixture.row(3, 3000, "three"))
                .record(BatchWriter.REMOVE, 2, 22, Fixture.key(2))
                .record(7, 4, 44, Fixture.row(4, 4000, "four"))
                .build());
            Fixture.expect(Fixture.row(3, 3000, "three"), Fixture.read(p, 30, 3));
            Fixture.expect(Fixture.row(4, 4000, "four"), Fixture.read(p, 30, 4));
            Fixture.expect(new byte[0], Fixture.read(p, 30, 2));

            for (int count : new int[] {0, -1}) {
                Fixture.batch(p, 40, new BatchWriter()
                    .record(BatchWriter.UPSERT, 5, 55, Fixture.row(5, 5, "five")).build(count));
            }
            Fixture.expect(new byte[0], Fixture.read(p, 40, 5));

            String message = JniTestMain.failure(() -> Fixture.batch(p, 50, new BatchWriter()
                .record(BatchWriter.UPSERT, 6, 66, Fixture.row(6, 6, "six"))
                .record(BatchWriter.UPSERT, 7, 77, Fixture.row(7, 7, "seven"))
                .record(BatchWriter.UPSERT, 8, 88, new byte[] {3})
                .record(BatchWriter.UPSERT, 9, 99, Fixture.row(9, 9, "nine"))
                .build()));
            Fixture.expectTrue(!message.equals("no exception"), "the bad record fails the call");
            Fixture.expect(Fixture.row(6, 6, "six"), Fixture.read(p, 50, 6));
            Fixture.expect(Fixture.row(7, 7, "seven"), Fixture.read(p, 50, 7));
            Fixture.expect(new byte[0], Fixture.read(p, 50, 9));
            releaseTablePartition(p);
            releaseStorage(s);
        });

        JniTestMain.run("the last persisted row comes with its two row-id halves", () -> {
            long s = createStorage(Fixture.newRoot().toString());
            long p = Fixture.createPartition(s, 1);
            ByteBuffer res = NativeMemory.allocate(24);
            Fixture.expect(null, getLastPersistedRow(p, Fixture.addr(res), 24));
            Fixture.expect(List.of(0L, 0L, 0L), List.of(res.getLong(0), res.getLong(8), res.getLong(16)));
            // Three mem-tables' worth of rows: the third waits for the first
            // flush, which publishes the tag of that mem-table's last row.
            final long msb = 0x7000000000000000L;
            String filler = "p".repeat(300);
            int rows = 3 * JniTestMain.MEMTABLE_MAX_SIZE / filler.length();
            for (int i = 1; i <= rows; i++) {
                ByteBuffer b = NativeMemory.of(Fixture.row(i, i, filler));
                upsert(p, 1000 + i, i, msb + i, Fixture.addr(b), b.limit());
            }
            Fixture.expect(null, getLastPersistedRow(p, Fixture.addr(res), 24));
            long ts = res.getLong(0);
            long row = ts - 1000;
            Fixture.expectTrue(row > 0 && row < rows, "a row of the first mem-table: " + ts);
            Fixture.expect(List.of(row, msb + row), List.of(res.getLong(8), res.getLong(16)));
            // A full compaction writes the rest: the tag is the last row's.
            doFullCompaction(p);
            Fixture.expect(null, getLastPersistedRow(p, Fixture.addr(res), 24));
            Fixture.expect(List.of(1000L + rows, (long) rows, msb + rows),
                           List.of(res.getLong(0), res.getLong(8), res.getLong(16)));
            Fixture.expect(Fixture.row(rows, rows, filler), Fixture.read(p, 1000 + rows, rows));
            releaseTablePartition(p);
            releaseStorage(s);
        });

        JniTestMain.run("plain, projected and aggregating cursors page through every row", () -> {
            long s = createStorage(Fixture.newRoot().toString());
            long p = Fixture.createPartition(s, 1);
            final int rows = 6000;
            String filler = "x".repeat(200);
            for (int first = 0; first < rows; first += 500) {
                BatchWriter w = new BatchWriter();
                for (int id = first; id < first + 500; id++) {
                    w.record(BatchWriter.UPSERT, id, 0, Fixture.row(id, id * 2L, filler));
                }
                Fixture.batch(p, 5, w.build());
            }
            int[] pages = {0};
            long plain = createCursor(p, 5, null);
            Fixture.expect(3, Fixture.outputColumns(plain));
            List<byte[][]> all = Fixture.scan(plain, 3, pages);
            Fixture.expect(rows, all.size());
            Fixture.expectTrue(pages[0] > 1, "more than one page: " + pages[0]);
            for (int i = 0; i < rows; i++) {
                Fixture.expect((long) i, TupleWriter.integer(all.get(i)[0]));
                Fixture.expect(i * 2L, TupleWriter.integer(all.get(i)[1]));
            }

            long projected = createCursor(p, 5, new long[] {0b10});
            Fixture.expect(1, Fixture.outputColumns(projected));
            List<byte[][]> values = Fixture.scan(projected, 1, new int[1]);
            Fixture.expect(rows, values.size());
            Fixture.expect(2L * (rows - 1), TupleWriter.integer(values.get(rows - 1)[0]));

            // COUNT(*), MIN(v) and MAX(v); bits 4-31 are not looked at.
            long[] calls = {(0L << 1) | (-1L << 32), (3L << 1) | (1L << 32) | 0xFFF0L, (4L << 1) | (1L << 32)};
            long aggregating = createAggregateCursor(p, 5, null, calls);
            Fixture.expect(3, Fixture.outputColumns(aggregating));
            List<byte[][]> groups = Fixture.scan(aggregating, 3, new int[1]);
            Fixture.expect(1, groups.size());
            Fixture.expect(List.of((long) rows, 0L, 2L * (rows - 1)),
                               List.of(TupleWriter.integer(groups.get(0)[0]), TupleWriter.integer(groups.get(0)[1]),
                                       TupleWriter.integer(groups.get(0)[2])));
            releaseTablePartition(p);
            releaseStorage(s);
        });

        JniTestMain.run("the catalog scans as a cursor, schemas read back, partitions drop", () -> {
            long s = createStorage(Fixture.newRoot().toString());
            long p1 = Fixture.createPartition(s, 1);
            long p2 = Fixture.createPartition(s, 2);
            long catalog = getAllTablePartitions(s);
            List<byte[][]> listed = Fixture.scan(createCursor(catalog, 0, null), 3, new int[1]);
            List<String> names = new ArrayList<>();
            for (byte[][] r : listed) {
                names.add(TupleWriter.integer(r[0]) + "/" + TupleWriter.integer(r[1]) + "/" + TupleWriter.string(r[2]));
            }
            Fixture.expect(List.of("1/7/t", "2/7/t"), names);
            releaseTablePartition(catalog);

            ByteBuffer res = NativeMemory.allocate(512);
            Fixture.expect(null, getTableSchema(s, Fixture.TABLE, 2, Fixture.addr(res), 512));
            Fixture.expect((long) Fixture.SCHEMA.length, res.getLong(0));
            Fixture.expect(Fixture.SCHEMA, NativeMemory.bytes(res, 8, Fixture.SCHEMA.length));

            releaseTablePartition(p2);
            dropTablePartition(s, Fixture.TABLE, 2);
            dropTablePartition(s, Fixture.TABLE, 99);
            Fixture.expect(0L, getTablePartition(s, Fixture.TABLE, 2));
            res.putLong(0, -1L);
            Fixture.expect(null, getTableSchema(s, Fixture.TABLE, 2, Fixture.addr(res), 8));
            Fixture.expect(0L, res.getLong(0));
            releaseTablePartition(p1);
            releaseStorage(s);
        });

        JniTestMain.run("a reopened root finds its partitions and rows", () -> {
            Path root = Fixture.newRoot();
            long s = createStorage(root.toString());
            long p = Fixture.createPartition(s, 3);
            Fixture.upsert(p, 8, 42, 4200, "kept");
            releaseTablePartition(p);
            releaseStorage(s);

            long reopened = createStorage(root.toString());
            long found = getTablePartition(reopened, Fixture.TABLE, 3);
            Fixture.expectTrue(found != 0, "partition found");
            Fixture.expect(Fixture.row(42, 4200, "kept"), Fixture.read(found, 8, 42));
            releaseTablePartition(found);
            releaseStorage(reopened);
        });

        JniTestMain.run("two storages over one root share its partitions", () -> {
            Path root = Fixture.newRoot();
            long first = createStorage(root.toString());
            long second = createStorage(root.resolve(".").toString());
            Fixture.expectTrue(first != second, "two handles");
            long p = Fixture.createPartition(first, 1);
            Fixture.expect(0L, Fixture.createPartition(second, 1));
            long same = getTablePartition(second, Fixture.TABLE, 1);
            Fixture.expect(p, same);
            releaseTablePartition(same);
            releaseStorage(first);
            Fixture.upsert(p, 3, 1, 1, "after");
            releaseStorage(second);
            Fixture.expect(Fixture.row(1, 1, "after"), Fixture.read(p, 3, 1));
            releaseTablePartition(p);
        });

        JniTestMain.run("a cursor keeps its partition after the handles are released", () -> {
            long s = createStorage(Fixture.newRoot().toString());
            long p = Fixture.createPartition(s, 1);
            Fixture.upsert(p, 1, 1, 10, "a");
            long c = createCursor(p, 1, null);
            releaseTablePartition(p);
            releaseStorage(s);
            Fixture.expect(1, Fixture.scan(c, 3, new int[1]).size());
        });

        JniTestMain.run("parameters are set by name", () -> {
            setParameter("MERGE_TREE_FANOUT", "4");
            Fixture.expect("Unexpected name in config parameter:NOPE", JniTestMain.failure(() -> setParameter("NOPE", "1")));
        });

        JniTestMain.run("schema changes are not implemented", () -> {
            long s = createStorage(Fixture.newRoot().toString());
            long p = Fixture.createPartition(s, 1);
            Fixture.expect("not implemented", JniTestMain.failure(() -> addColumn(p, SchemaWriter.INT32, "c", true)));
            Fixture.expect("not implemented", JniTestMain.failure(() -> dropColumn(p, "v")));
            Fixture.expect("not implemented",
                               JniTestMain.failure(() -> modifyColumnType(p, SchemaWriter.INT64, "v", false)));
            String typeError = JniTestMain.failure(() -> addColumn(p, 99, "c", true));
            Fixture.expectTrue(!typeError.equals("not implemented") && !typeError.equals("no exception"), typeError);
            Fixture.expect(typeError, JniTestMain.failure(() -> modifyColumnType(p, 99, "v", true)));
            long c = createCursor(p, 0, null);
            Fixture.expect(3, Fixture.outputColumns(c));
            releaseCursor(c);
            releaseTablePartition(p);
            releaseStorage(s);
        });
    }
}
