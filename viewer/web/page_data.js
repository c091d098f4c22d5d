// The result embedded in the page: metadata as JSON, and each array as little-endian bytes,
// zlib-compressed and in base64, beside it in the same <script type="application/json"> element.
// An array marked `differences` holds each value minus the one before it.

const ARRAY_TYPES = { float32: Float32Array, int32: Int32Array, uint8: Uint8Array };
const LITTLE_ENDIAN_HOST = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

const BASE64_VALUES = (() => {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  const values = new Uint8Array(128);
  for (let i = 0; i < alphabet.length; i++) values[alphabet.charCodeAt(i)] = i;
  return values;
})();

function base64Bytes(text) {
  let length = (text.length / 4) * 3;
  if (text.endsWith('==')) length -= 2;
  else if (text.endsWith('=')) length -= 1;
  const bytes = new Uint8Array(length);
  let out = 0;
  for (let i = 0; i < text.length; i += 4) {
    const group =
      (BASE64_VALUES[text.charCodeAt(i)] << 18) |
      (BASE64_VALUES[text.charCodeAt(i + 1)] << 12) |
      (BASE64_VALUES[text.charCodeAt(i + 2)] << 6) |
      BASE64_VALUES[text.charCodeAt(i + 3)];
    bytes[out++] = group >> 16;
    if (out < length) bytes[out++] = (group >> 8) & 255;
    if (out < length) bytes[out++] = group & 255;
  }
  return bytes;
}

async function inflate(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

async function decodeBlob(blob) {
  const Type = ARRAY_TYPES[blob.type];
  if (blob.length === 0) return new Type(0);
  const bytes = await inflate(base64Bytes(blob.data));
  if (bytes.length !== blob.length * Type.BYTES_PER_ELEMENT) {
    throw new Error(`the embedded ${blob.type} array holds ${bytes.length} bytes, not ${blob.length} values`);
  }
  if (!LITTLE_ENDIAN_HOST && Type.BYTES_PER_ELEMENT > 1) {
    const size = Type.BYTES_PER_ELEMENT;
    for (let i = 0; i < bytes.length; i += size) bytes.subarray(i, i + size).reverse();
  }
  const values = new Type(bytes.buffer, 0, blob.length);
  if (blob.differences) {
    for (let i = 1; i < values.length; i++) values[i] += values[i - 1];
  }
  return values;
}

// Resolves to the page's result: the metadata fields and the decoded arrays points, faces,
// saliency, responses (levels 0..255), boundary and salient.
export async function readPageData(element) {
  const page = JSON.parse(element.textContent);
  const names = Object.keys(page.blobs);
  const arrays = await Promise.all(names.map((name) => decodeBlob(page.blobs[name])));
  const result = { ...page };
  delete result.blobs;
  names.forEach((name, i) => {
    result[name] = arrays[i];
  });
  return result;
}
