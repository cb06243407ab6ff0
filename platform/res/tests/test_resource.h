#define IDB_PICTURE 146
#define IDI_MASKS 129 // pictures with masks and alpha
