package org.velmora.internal.columnar;

// What the library throws for every failure; the message is the engine's.
public class ColumnarStorageException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    public ColumnarStorageException(String message) {
        super(message);
    }
}
