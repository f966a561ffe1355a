// Stands for a folder whose name a system header folder shares.
#pragma once
