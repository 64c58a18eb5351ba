import java.io.ByteArrayOutputStream;

// Batches of processBatch: a record count, then per record the operation (-1
// removes), the byte count, the row id's least and most significant halves
// and the bytes (key or whole row).
final class BatchWriter {
    static final int REMOVE = -1;
    static final int UPSERT = 0;

    private final ByteArrayOutputStream records = new ByteArrayOutputStream();
    private int count;

    BatchWriter record(int operation, long rowidLsb, long rowidMsb, byte[] bytes) {
        put(records, operation, 4);
        put(records, bytes.length, 4);
        put(records, rowidLsb, 8);
        put(records, rowidMsb, 8);
        records.write(bytes, 0, bytes.length);
        count++;
        return this;
    }

    // The batch with its own count, or with `count` in its place.
    byte[] build() { return build(count); }

    byte[] build(int recordCount) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        put(out, recordCount, 4);
        byte[] body = records.toByteArray();
        out.write(body, 0, body.length);
        return out.toByteArray();
    }

    private static void put(ByteArrayOutputStream out, long v, int width) {
        for (int i = 0; i < width; i++) {
            out.write((int) (v >> (8 * i)));
        }
    }
}
