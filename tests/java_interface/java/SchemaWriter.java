import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;

// Schema bytes as the server writes them: version and column count, then per
// column its type, key index (0xFFFFFFFF outside the key), name, nullable
// flag, scale, precision and length, little-endian.
final class SchemaWriter {
    static final int INT32 = 4;
    static final int INT64 = 5;
    static final int STRING = 15;
    static final int NO_COLUMN = -1;

    private final ByteArrayOutputStream columns = new ByteArrayOutputStream();
    private int count;

    SchemaWriter column(String name, int type, int keyIndex, boolean nullable) {
        byte[] raw = name.getBytes(StandardCharsets.UTF_8);
        u32(columns, type);
        u32(columns, keyIndex);
        u32(columns, raw.length);
        columns.write(raw, 0, raw.length);
        columns.write(nullable ? 1 : 0);
        u16(columns, 0);
        u16(columns, 0);
        u32(columns, 0);
        count++;
        return this;
    }

    byte[] build() {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        u32(out, 0);
        u32(out, count);
        byte[] body = columns.toByteArray();
        out.write(body, 0, body.length);
        return out.toByteArray();
    }

    // The column types of schema bytes, in column order.
    static int[] types(byte[] schema) {
        int n = (int) TupleWriter.littleEndian(schema, 4, 4, false);
        int[] types = new int[n];
        int pos = 8;
        for (int c = 0; c < n; c++) {
            types[c] = (int) TupleWriter.littleEndian(schema, pos, 4, false);
            int nameLength = (int) TupleWriter.littleEndian(schema, pos + 8, 4, false);
            pos += 12 + nameLength + 1 + 2 + 2 + 4;
        }
        return types;
    }

    private static void u16(ByteArrayOutputStream out, int v) {
        out.write(v);
        out.write(v >> 8);
    }

    private static void u32(ByteArrayOutputStream out, int v) {
        u16(out, v);
        u16(out, v >> 16);
    }
}
