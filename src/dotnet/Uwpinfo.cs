// uwpinfo for hosts written in C#: the four functions of uwpinfo.dll (see
// uwpinfo.h), and helpers that turn the path buffer into a string.
//
// Compiled into an assembly of its own (Uwpinfo.Interop.dll, C# 7.3 for
// netstandard2.0), so that an app and its libraries share one copy of these
// types and nothing of it is compiled, analysed or warned about in the
// user's project. The imports take only pointers, which cross unchanged
// whether the runtime's marshalling is on or off (Native AOT with
// DisableRuntimeMarshalling, .NET Native, the desktop runtime): the managed
// overloads pin the caller's arrays for the one call. The paths are UTF-8 in
// a 1024-byte buffer; no function throws into its caller, and a query that
// fails leaves the caller's memory as it was, so pre-set what it writes to
// tell a failure apart (the helpers do).
//
// Threads: any thread, several at once. The display queries answer on the
// thread that owns the app's view; once a size is held, every thread gets it.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Uwpinfo
{
    /// <summary>The exports of uwpinfo.dll, as declared in uwpinfo.h.</summary>
    public static class NativeMethods
    {
        /// <summary>The DLL, beside the app's executable in its package.</summary>
        public const string LibraryName = "uwpinfo.dll";

        /// <summary>Bytes of every path buffer: at most 1023 of UTF-8 text and a zero.</summary>
        public const int PathBufferSize = 1024;

        /// <summary>Writes the install folder, UTF-8 and zero-terminated, into
        /// <paramref name="buffer"/>. A null buffer, or one shorter than
        /// PathBufferSize bytes, is no call: nothing is written.</summary>
        public static unsafe void uwp_GetBundlePath(byte[] buffer)
        {
            if (buffer == null || buffer.Length < PathBufferSize)
            {
                return;
            }
            fixed (byte* path = buffer)
            {
                Imports.uwp_GetBundlePath(path);
            }
        }

        /// <summary>Writes the install folder, a backslash and
        /// <paramref name="filename"/> (UTF-8, zero-terminated within the
        /// array) into <paramref name="buffer"/>. A buffer as for
        /// uwp_GetBundlePath, or a name without its zero, is no call; a null
        /// name names no file, and a query that succeeds empties the
        /// buffer.</summary>
        public static unsafe void uwp_GetBundleFilePath(byte[] buffer, byte[] filename)
        {
            if (buffer == null || buffer.Length < PathBufferSize ||
                (filename != null && Array.IndexOf(filename, (byte)0) < 0))
            {
                return;
            }
            fixed (byte* path = buffer)
            fixed (byte* name = filename)
            {
                Imports.uwp_GetBundleFilePath(path, name);
            }
        }

        /// <summary>The current HDMI display mode's refresh rate in Hz; 0 when
        /// it cannot be read.</summary>
        public static float uwp_GetRefreshRate()
        {
            return Imports.uwp_GetRefreshRate();
        }

        /// <summary>Writes the current HDMI display mode's width and height in
        /// raw pixels; on failure both keep the values they held.</summary>
        public static unsafe void uwp_GetScreenSize(ref uint width, ref uint height)
        {
            fixed (uint* w = &width)
            fixed (uint* h = &height)
            {
                Imports.uwp_GetScreenSize(w, h);
            }
        }
    }

    /// <summary>The queries with .NET types.</summary>
    public static class AppPackage
    {
        /// <summary>The install folder, or null when the query gave no answer
        /// (it failed, or the path needs 1024 bytes or more).</summary>
        public static string GetBundlePath()
        {
            var buffer = new byte[NativeMethods.PathBufferSize];
            NativeMethods.uwp_GetBundlePath(buffer);
            return TextOf(buffer);
        }

        /// <summary>The install folder, a backslash and
        /// <paramref name="fileName"/>, or null as for GetBundlePath. Null,
        /// and no query made, for a name that no path could hold as given:
        /// a null name, one with an embedded NUL (C would end it there) or
        /// an unpaired surrogate (UTF-8 has no form for it), or one of more
        /// than 1022 bytes of UTF-8 (no room for a folder and a
        /// backslash).</summary>
        public static string GetBundleFilePath(string fileName)
        {
            if (!IsWholeInUtf8(fileName))
            {
                return null;
            }
            int length = Encoding.UTF8.GetByteCount(fileName);
            if (length > NativeMethods.PathBufferSize - 2)
            {
                return null;
            }
            // The name with room for its zero.
            var name = new byte[length + 1];
            Encoding.UTF8.GetBytes(fileName, 0, fileName.Length, name, 0);
            var buffer = new byte[NativeMethods.PathBufferSize];
            NativeMethods.uwp_GetBundleFilePath(buffer, name);
            return TextOf(buffer);
        }

        // True when the UTF-8 of text is text itself: no NUL, every
        // surrogate paired (an encoder would put U+FFFD in place of a lone
        // one, naming another file).
        static bool IsWholeInUtf8(string text)
        {
            if (text == null)
            {
                return false;
            }
            for (int i = 0; i < text.Length; i++)
            {
                char c = text[i];
                if (c == '\0' || char.IsLowSurrogate(c))
                {
                    return false;
                }
                if (char.IsHighSurrogate(c))
                {
                    if (i + 1 == text.Length || !char.IsLowSurrogate(text[i + 1]))
                    {
                        return false;
                    }
                    i++;
                }
            }
            return true;
        }

        static string TextOf(byte[] buffer)
        {
            int length = Array.IndexOf(buffer, (byte)0);
            return length > 0 ? Encoding.UTF8.GetString(buffer, 0, length) : null;
        }
    }

    /// <summary>The display-mode queries with .NET types.</summary>
    public static class DisplayMode
    {
        /// <summary>True with the HDMI mode's raw pixel size, or false when
        /// the query gave no answer.</summary>
        public static bool TryGetScreenSize(out uint width, out uint height)
        {
            width = 0;
            height = 0;
            NativeMethods.uwp_GetScreenSize(ref width, ref height);
            return width != 0;
        }

        /// <summary>The HDMI mode's refresh rate in Hz, or 0 when the query
        /// gave no answer.</summary>
        public static float GetRefreshRate()
        {
            return NativeMethods.uwp_GetRefreshRate();
        }
    }

    // The exports themselves: pointers only, no SetLastError, nothing for
    // the runtime to marshal.
    static unsafe class Imports
    {
        [DllImport(NativeMethods.LibraryName, EntryPoint = "uwp_GetBundlePath", ExactSpelling = true,
            CallingConvention = CallingConvention.Cdecl)]
        internal static extern void uwp_GetBundlePath(byte* buffer);

        [DllImport(NativeMethods.LibraryName, EntryPoint = "uwp_GetBundleFilePath", ExactSpelling = true,
            CallingConvention = CallingConvention.Cdecl)]
        internal static extern void uwp_GetBundleFilePath(byte* buffer, byte* filename);

        [DllImport(NativeMethods.LibraryName, EntryPoint = "uwp_GetRefreshRate", ExactSpelling = true,
            CallingConvention = CallingConvention.Cdecl)]
        internal static extern float uwp_GetRefreshRate();

        [DllImport(NativeMethods.LibraryName, EntryPoint = "uwp_GetScreenSize", ExactSpelling = true,
            CallingConvention = CallingConvention.Cdecl)]
        internal static extern void uwp_GetScreenSize(uint* width, uint* height);
    }
}
