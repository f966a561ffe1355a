// Shared by every test folder.
#pragma once
