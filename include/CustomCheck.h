/* CustomCheck: installs the files and registry values that a printer-driver package's list file names.
 * Everything a caller needs: the one export and the result codes it returns. */
#ifndef CUSTOMCHECK_H
#define CUSTOMCHECK_H

#if defined(_WIN32)
#define CUSTOMCHECK_CALL __cdecl
#define CUSTOMCHECK_API
#elif defined(CUSTOMCHECK_BUILDING)
#define CUSTOMCHECK_CALL
#define CUSTOMCHECK_API __attribute__((visibility("default")))
#else
#define CUSTOMCHECK_CALL
#define CUSTOMCHECK_API
#endif

/* Result codes of CustomFileCheckUnderDir. No other value is ever returned. */
enum {
  CFC_SUCCESS = 0,          /* every stage succeeded */
  CFC_FILE_INVALID = 1,     /* the list file or a listed source is missing, or a source or destination is a directory */
  CFC_PATH_FAILURE = 2,     /* a path does not fit, or the driver or temporary directory cannot be obtained */
  CFC_REGLIST_FORMAT = 3,   /* the CUSTOMREG section is malformed */
  CFC_REGISTRY_FAILURE = 4, /* a registry key or value cannot be written */
  CFC_FILELIST_FORMAT = 5,  /* the CUSTOMFILES section is malformed */
  CFC_COPY_FAILURE = 6      /* a file cannot be copied, or its replacement cannot be arranged */
};

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the list file listFileName in installDir (both narrow strings in the ANSI code page), copies each file
 * of its CUSTOMFILES section into the printer-driver directory as its copy mode says, writes each value of its
 * CUSTOMREG section below HKEY_LOCAL_MACHINE, and returns one of the codes above. Failures are shown to the
 * user in modal error boxes. Not re-entrant: calls must not overlap. */
CUSTOMCHECK_API int CUSTOMCHECK_CALL CustomFileCheckUnderDir(const char* installDir, const char* listFileName);

/* The export's type, for callers that bind it at run time (GetProcAddress, dlsym). */
typedef int(CUSTOMCHECK_CALL* CustomFileCheckUnderDirProc)(const char* installDir, const char* listFileName);

#ifdef __cplusplus
}
#endif

#endif /* CUSTOMCHECK_H */
